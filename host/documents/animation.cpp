#include "host/documents/animation.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include "host/core/guard.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/documents/values.h"
#include "host/plugins/registry.h"
#include "sdk/plugins.h"
#include "sdk/voduv.h"

namespace host
{
namespace
{
AnimationTrack* FindTrack(AnimationTracks& tracks, Int32 paramId)
{
	for (auto& t : tracks.tracks)
		if (t.paramId == paramId)
			return &t;
	return nullptr;
}

// A copy fails when memory runs out or when the type's class cannot copy (its CopyData answers
// false, or throws and the guard's console line says why): GeData does not tell which, so the
// error names neither.
Status CopyOf(const GeData& src, GeData& out)
{
	return out.CopyData(src) ? Status::Ok() : Status::Error("the key's value could not be copied");
}

// Where time lies from t0 to t1 (finite, t0 < t1): 0 at t0, 1 at t1, below 0 or above 1 beyond them.
// The difference of two far-apart times overflows (keys at -1e308 and 1e308, where it would give
// inf / inf = NaN): then every time is halved first, which the quotient does not notice.
Float64 SegmentMix(Float64 t0, Float64 t1, Float64 time)
{
	const Float64 span = t1 - t0;
	const Float64 from = time - t0;
	if (std::isfinite(span) && std::isfinite(from))
		return from / span;
	return (time / 2.0 - t0 / 2.0) / (t1 / 2.0 - t0 / 2.0);
}

// a + (b - a) * mix for a mix from 0 to 1, never outside a..b. When b - a overflows (keys of
// opposite sign near the largest Float64) the weighted sum of the keys does not; rounding that
// steps past a key is taken back.
Float64 BlendNumbers(Float64 a, Float64 b, Float64 mix)
{
	const Float64 d = b - a;
	const Float64 r = std::isfinite(d) ? a + d * mix : a * (1.0 - mix) + b * mix;
	const Float64 lo = std::min(a, b), hi = std::max(a, b);
	return r < lo ? lo : r > hi ? hi : r;
}

// a + round((b - a) * mix) in exact integer steps: b - a may not fit an Int64, but its size fits a
// UInt64, and a step of at most that size from a never leaves a..b.
Int64 BlendIntegers(Int64 a, Int64 b, Float64 mix)
{
	const bool up = b >= a;
	const uint64_t size = up ? static_cast<uint64_t>(b) - static_cast<uint64_t>(a) : static_cast<uint64_t>(a) - static_cast<uint64_t>(b);
	const long double exact = std::round(static_cast<long double>(size) * static_cast<long double>(mix));
	const uint64_t step = exact >= static_cast<long double>(size) ? size : exact <= 0.0L ? 0 : static_cast<uint64_t>(exact);
	const uint64_t r = up ? static_cast<uint64_t>(a) + step : static_cast<uint64_t>(a) - step;
	return static_cast<Int64>(r);
}
} // namespace

bool IsAnimatableType(Int32 type)
{
	switch (type)
	{
		case DA_LONG:
		case DA_LLONG:
		case DA_REAL:
		case DA_TIME:
		case DA_VECTOR: return true;
		default: break;
	}
	if (type < DA_CUSTOMDATATYPE_FIRST)
		return false;
	const BaseContainer* def = GetPluginService().GetCustomDataTypeDefault(type);
	return def && def->GetInt32(DESC_ANIMATE, DESC_ANIMATE_ON) != DESC_ANIMATE_OFF;
}

Int32 GetParameterValueType(BaseTag* tag, Int32 paramId)
{
	if (const Int32 declared = DescribeTagParameter(tag, paramId).type)
		return StoredType(declared);
	const BaseContainer* bc = GetTagData(tag);
	return bc ? bc->GetData(paramId).GetType() : 0;
}

Status CheckTrackType(Int32 paramId, Int32 parameterType, Int32 trackType)
{
	if (parameterType != 0 && parameterType != trackType)
		return Status::Error("parameter " + std::to_string(paramId) + " holds values of type " + std::to_string(parameterType) + ", not " +
			std::to_string(trackType));
	if (!IsAnimatableType(trackType))
		return Status::Error("parameter " + std::to_string(paramId) + " cannot be animated (its type " + std::to_string(trackType) +
			" does not allow it)");
	return Status::Ok();
}

Status SetKey(BaseTag* tag, Int32 paramId, Float64 time, const GeData& value)
{
	AnimationTracks* tracks = GetTagTracks(tag);
	if (!tracks)
		return Status::Error("no such tag");
	if (!std::isfinite(time))
		return Status::Error("the key time must be a finite number");
	const Int32 type = value.GetType();
	if (Status fits = CheckTrackType(paramId, GetParameterValueType(tag, paramId), type); !fits.ok())
		return fits;
	AnimationKey key;
	key.time = time;
	if (Status err = CopyOf(value, key.value); !err.ok())
		return err;
	AnimationTrack* track = FindTrack(*tracks, paramId);
	if (!track)
	{
		tracks->tracks.push_back(AnimationTrack{paramId, type, {}});
		track = &tracks->tracks.back();
	}
	else if (track->type != type)
		return Status::Error("the track of parameter " + std::to_string(paramId) + " holds values of type " + std::to_string(track->type));
	auto it = std::lower_bound(track->keys.begin(), track->keys.end(), time, [](const AnimationKey& k, Float64 t) { return k.time < t; });
	if (it != track->keys.end() && it->time == time)
		it->value = std::move(key.value);
	else
		track->keys.insert(it, std::move(key));
	return Status::Ok();
}

namespace
{
// A custom type decides for itself how its keys blend, also at the keys and beyond them: the class
// sees the mix of the segment the time falls in (0 at its first key, 1 at its last), the first
// segment's (below 0) before the first key and the last segment's (above 1) after the last key.
Status InterpolateCustom(const AnimationTrack& track, Float64 time, GeData& out)
{
	const auto& keys = track.keys;
	size_t segment = 0;
	if (time >= keys.back().time)
		segment = keys.size() - 2;
	else if (time > keys.front().time)
	{
		auto next = std::upper_bound(keys.begin(), keys.end(), time, [](Float64 t, const AnimationKey& k) { return t < k.time; });
		segment = static_cast<size_t>(next - keys.begin()) - 1;
	}
	const AnimationKey& k0 = keys[segment];
	const AnimationKey& k1 = keys[segment + 1];
	const Float64 mix = SegmentMix(k0.time, k1.time, time);
	CustomDataTypeClass* cls = FindDataTypeClass(track.type);
	if (!cls)
		return Status::Error("no data type " + std::to_string(track.type) + " is registered");
	// Far beyond the keys the mix may not be a number a class can blend with: the nearer key holds.
	if (!std::isfinite(mix))
		return CopyOf(time <= k0.time ? k0.value : k1.value, out);
	GeData res;
	if (!Guarded("CustomDataTypeClass::InterpolateKeys", false, [&] { return cls->InterpolateKeys(res, k0.value, k1.value, mix, 0); }))
		return CopyOf(mix >= 1.0 ? k1.value : k0.value, out); // no interpolation: a key holds until the next
	if (res.GetType() != track.type)
		return Status::Error("data type " + std::to_string(track.type) + " gave no value of its own type between two keys");
	out = std::move(res);
	return Status::Ok();
}
} // namespace

Status InterpolateTrack(const AnimationTrack& track, Float64 time, GeData& out)
{
	const auto& keys = track.keys;
	if (keys.empty())
		return Status::Error("the parameter has no keys");
	if (!std::isfinite(time))
		return Status::Error("the time must be a finite number");
	if (track.type >= DA_CUSTOMDATATYPE_FIRST && keys.size() >= 2)
		return InterpolateCustom(track, time, out);
	if (time <= keys.front().time)
		return CopyOf(keys.front().value, out);
	if (time >= keys.back().time)
		return CopyOf(keys.back().value, out);
	auto next = std::upper_bound(keys.begin(), keys.end(), time, [](Float64 t, const AnimationKey& k) { return t < k.time; });
	const AnimationKey& k1 = *next;
	const AnimationKey& k0 = *(next - 1);
	if (time == k0.time)
		return CopyOf(k0.value, out);
	// The time lies strictly between the two keys; only rounding could take the mix beyond 0..1.
	const Float64 mix = std::clamp(SegmentMix(k0.time, k1.time, time), 0.0, 1.0);
	if (std::isnan(mix))
		return Status::Error("the keys of parameter " + std::to_string(track.paramId) + " around time " +
			FormatValue(GeData(time)) + " lie at times that give no blend");
	switch (track.type)
	{
		case DA_REAL: out = GeData(BlendNumbers(k0.value.GetFloat(), k1.value.GetFloat(), mix)); return Status::Ok();
		case DA_LONG:
			out = GeData(voduv::SafeConvert<Int32>(std::round(BlendNumbers(k0.value.GetFloat(), k1.value.GetFloat(), mix))));
			return Status::Ok();
		case DA_LLONG: out = GeData(BlendIntegers(k0.value.GetInt64(), k1.value.GetInt64(), mix)); return Status::Ok();
		case DA_VECTOR:
		{
			const Vector a = k0.value.GetVector();
			const Vector b = k1.value.GetVector();
			out = GeData(Vector(BlendNumbers(a.x, b.x, mix), BlendNumbers(a.y, b.y, mix), BlendNumbers(a.z, b.z, mix)));
			return Status::Ok();
		}
		default: break;
	}
	return Status::Error("the track of parameter " + std::to_string(track.paramId) + " has a type that cannot be blended");
}

Status EvaluateTrack(BaseTag* tag, Int32 paramId, Float64 time, GeData* out)
{
	AnimationTracks* tracks = GetTagTracks(tag);
	BaseContainer* bc = GetTagData(tag);
	if (!tracks || !bc)
		return Status::Error("no such tag");
	AnimationTrack* track = FindTrack(*tracks, paramId);
	if (!track)
		return Status::Error("parameter " + std::to_string(paramId) + " has no keys");
	GeData value;
	if (Status err = InterpolateTrack(*track, time, value); !err.ok())
		return err;
	if (out && !out->CopyData(value))
		return Status::Error("the evaluated value could not be copied");
	bc->TakeData(paramId, std::move(value));
	return Status::Ok();
}
} // namespace host
