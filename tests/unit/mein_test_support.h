// Small helpers the MeinDataType tests share.
#pragma once
#include <string>
#include "sdk/gedata.h"
#include "splvis/meindatatype/meindatatype.h"

namespace mein_test
{
inline bool EndsWith(const std::string& s, const std::string& tail)
{
	return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The MeinDataType a GeData holds, or null.
inline const kmw::MeinDataType* Held(const GeData& d)
{
	return d.GetCustomDataType<kmw::MeinDataType>(CUSTOMDATATYPE_MEINDATATYPE);
}

// A GeData of type 1053872 holding a copy of v.
inline GeData Make(const kmw::MeinDataType& v)
{
	return GeData(CUSTOMDATATYPE_MEINDATATYPE, kmw::AsCustomData(v));
}
} // namespace mein_test
