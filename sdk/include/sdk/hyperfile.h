// A scene-file stream: ordered typed reads and writes. A host object.
#pragma once
#include "sdk/types.h"

class HyperFile
{
public:
	HyperFile() = delete;
	Bool WriteInt32(Int32 v);
	Bool WriteInt64(Int64 v);
	Bool WriteFloat64(Float64 v);
	Bool WriteVector(const Vector& v);
	// Each read returns true when a value of that type was read; a read of another type or past
	// the end fails and leaves the stream failed.
	Bool ReadInt32(Int32* v);
	Bool ReadInt64(Int64* v);
	Bool ReadFloat64(Float64* v);
	Bool ReadVector(Vector* v);
};
