// The tag Tarvo: carries one spline visualisation parameter and reports its point count on the
// console at every message.
#pragma once
#include "sdk/plugins.h"
#include "sdk/types.h"
#include "sdk/voduv.h"

constexpr Int32 ID_TARVO = 1001165;
// Name string of the tag in the module's string table.
constexpr Int32 IDS_TARVO = 10000;
// The tag's parameter: a spline visualisation value.
constexpr Int32 TARVO_SPLINEVIS = 1063225;

class Tarvo : public TagData
{
public:
	~Tarvo() override;
	// Fills the parameter with a default spline visualisation value whose gradient is reseeded first.
	Bool Init(GeListNode* node) override;
	// Writes the parameter's point count (-1 when it holds no spline visualisation value).
	Bool Message(GeListNode* node, Int32 type, void* data) override;

	// The tag's allocator handed to the host; null when memory is short.
	static NodeData* Alloc();
};

// Registers the tag plug-in; false when the host refuses it or its description.
Bool RegisterTarvo();

// The start hook (main.cpp) keeps the result of its last MeinDataType registrations for the life of
// the loaded module. Success until the start hook has run.
voduv::Result<void> GetStartRegistrationResult();
// Tests only: makes the start hook behave as on its first run after a fresh load of the module.
// The module itself never calls it.
void ResetStartHookForTesting();
