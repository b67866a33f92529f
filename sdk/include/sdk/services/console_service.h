// Seam: the host console.
#pragma once
#include "sdk/types.h"

class ConsoleService
{
public:
	virtual ~ConsoleService() = default;
	virtual void Write(Int32 audience, Int32 meta, const char* text, const char* file, Int32 line) = 0;
	// A debug stop or failed SDK assertion: a critical line headed by its source location.
	virtual void DebugStop(const char* text, const char* file, Int32 line) = 0;
};
