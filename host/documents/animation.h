// Animation keys on tag parameters. A track holds keys (time, value) sorted by time; evaluating it
// between two keys blends them: plain numbers and vectors by the host, custom data type values by
// their class's InterpolateKeys. A class that does not interpolate (the default hook answers false)
// holds the earlier key's value until the next key.
#pragma once
#include <string>
#include "host/core/status.h"
#include "host/documents/documents.h"
#include "sdk/document.h"
#include "sdk/gedata.h"

namespace host
{
// Whether parameters of the type may be animated: DESC_ANIMATE of the type's default properties
// for custom data types (on when the type does not say), always for Int32, Int64, Float64 and vectors.
bool IsAnimatableType(Int32 type);

// The value type of a tag parameter: what its description declares, else the type of the value it
// holds; 0 when neither exists.
Int32 GetParameterValueType(BaseTag* tag, Int32 paramId);

// Whether keys of trackType may animate a parameter whose values are of parameterType (what its
// description declares, else the type of the value it holds; 0 when neither is known): the types
// agree and the type allows animation. SetKey and scene files keep to it.
Status CheckTrackType(Int32 paramId, Int32 parameterType, Int32 trackType);

// Sets the key at time on the tag's parameter (a key already at that time is replaced).
Status SetKey(BaseTag* tag, Int32 paramId, Float64 time, const GeData& value);

// The track's value at time: the first key's before it, the last key's after it, the blend of the
// two keys around it otherwise. Between two finite keys a blended number stays finite and between
// them, however far apart the keys (or their times) lie; else a one-line error.
Status InterpolateTrack(const AnimationTrack& track, Float64 time, GeData& out);

// Evaluates the tag parameter's track at time and stores the result in the parameter.
Status EvaluateTrack(BaseTag* tag, Int32 paramId, Float64 time, GeData* out);
} // namespace host
