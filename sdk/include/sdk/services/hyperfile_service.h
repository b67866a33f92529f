// Seam: typed scene-file streams.
#pragma once
#include "sdk/types.h"

class HyperFile;

class HyperFileService
{
public:
	virtual ~HyperFileService() = default;
	virtual Bool WriteInt32(HyperFile* hf, Int32 v) = 0;
	virtual Bool WriteInt64(HyperFile* hf, Int64 v) = 0;
	virtual Bool WriteFloat64(HyperFile* hf, Float64 v) = 0;
	virtual Bool WriteVector(HyperFile* hf, const Vector& v) = 0;
	// Reads fail on a value of another type or past the end, and leave the stream failed.
	virtual Bool ReadInt32(HyperFile* hf, Int32* v) = 0;
	virtual Bool ReadInt64(HyperFile* hf, Int64* v) = 0;
	virtual Bool ReadFloat64(HyperFile* hf, Float64* v) = 0;
	virtual Bool ReadVector(HyperFile* hf, Vector* v) = 0;
};
