// The spline visualisation data type class: allocation, copies, comparison, the scene record, and
// the registration of the data type, the GUI library and the custom GUI.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "host/memory/allocator.h"
#include "host/libraries/gradient_library.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/documents/hyperfile_stream.h"
#include "sdk/host_table.h"
#include "sdk/hyperfile.h"
#include "splvis/splinevis.h"
#include "support/host_test.h"

namespace
{
// A typed stream held in memory, bound in place of the host's scene-file streams. Like the host's, a
// read of the wrong type or past the end fails and leaves the stream failed. It counts reads, so a
// reader that keeps reading a dead stream shows.
class ScriptedStream final : public HyperFileService
{
public:
	// Tags each stored value. A read succeeds only when the item at the read position carries the
	// matching tag, so an Int32 written by WriteInt32 cannot be read back as Int64.
	enum class Kind
	{
		Int32,
		Int64,
		Float64,
		Vector,
	};
	// Holds one stored value; only the field that matches kind carries meaning.
	struct Item
	{
		Kind kind;
		Int64 i = 0;
		Float64 f = 0.0;
		::Vector v;
	};

	// The stream hands out its own address as the file handle, and every read and write ignores
	// the handle argument and acts on this object.
	HyperFile* Handle() { return reinterpret_cast<HyperFile*>(this); }

	// The Put helpers let a test lay down a record before a read. The Write overrides store
	// through them, except WriteInt32, which tags its item Int32.
	void PutInt64(Int64 v) { items.push_back({Kind::Int64, v, 0.0, {}}); }
	void PutFloat64(Float64 v) { items.push_back({Kind::Float64, 0, v, {}}); }
	void PutVector(const ::Vector& v) { items.push_back({Kind::Vector, 0, 0.0, v}); }

	Bool WriteInt32(HyperFile*, Int32 v) override { items.push_back({Kind::Int32, v, 0.0, {}}); return true; }
	Bool WriteInt64(HyperFile*, Int64 v) override { PutInt64(v); return true; }
	Bool WriteFloat64(HyperFile*, Float64 v) override { PutFloat64(v); return true; }
	Bool WriteVector(HyperFile*, const ::Vector& v) override { PutVector(v); return true; }

	// The output is written only on success; a failed read leaves it as the caller had it.
	Bool ReadInt32(HyperFile*, Int32* v) override
	{
		const Item* it = Next(Kind::Int32);
		if (it) *v = static_cast<Int32>(it->i);
		return it != nullptr;
	}
	Bool ReadInt64(HyperFile*, Int64* v) override
	{
		const Item* it = Next(Kind::Int64);
		if (it) *v = it->i;
		return it != nullptr;
	}
	Bool ReadFloat64(HyperFile*, Float64* v) override
	{
		const Item* it = Next(Kind::Float64);
		if (it) *v = it->f;
		return it != nullptr;
	}
	Bool ReadVector(HyperFile*, ::Vector* v) override
	{
		// Counted before Next, so failed vector reads count too; the out-of-memory test uses this
		// to see how soon the reader stopped.
		++vectorReads;
		const Item* it = Next(Kind::Vector);
		if (it) *v = it->v;
		return it != nullptr;
	}

	std::vector<Item> items;
	// Index of the next item to read; it advances only on a successful read.
	size_t pos = 0;
	// Sticky: once set, every later read fails, even when the next item would match.
	bool failed = false;
	// Counts every read attempt of any type, whether it succeeds or not; the record tests bound it
	// per case, and Next throws once it passes kReadLimit.
	int reads = 0;
	int vectorReads = 0;
	static constexpr int kReadLimit = 10000;

private:
	const Item* Next(Kind kind)
	{
		// A reader that keeps reading a dead stream would spin here for as long as the record's
		// count claims; end the test instead of hanging it.
		if (++reads > kReadLimit)
			throw std::runtime_error("kept reading a failed stream");
		if (failed || pos >= items.size() || items[pos].kind != kind)
		{
			failed = true;
			return nullptr;
		}
		return &items[pos++];
	}
};

class SplineVisDataTypeTest : public testsupport::HostTest
{
protected:
	SplineVisDataTypeTest() { ExpectNoLeak({Live::Blocks}); }

	void SetUp() override
	{
		// After the base setup, the host table is copied with its scene-file streams replaced by
		// _stream and installed, so the data type's reads and writes in these tests land in the
		// scripted stream.
		HostTest::SetUp();
		_table = *host::GetHostTable();
		_table.hyperfiles = &_stream;
		sdk::InitOS(&_table);
	}

	// Treats a value from the class as the implementation type, to reach its fields.
	iSplineVisDataType* Value(CustomDataType* d) { return reinterpret_cast<iSplineVisDataType*>(d); }

	// A value from the class's allocation, with the given points.
	CustomDataType* NewValue(std::initializer_list<Vector> pts)
	{
		// An allocation failure is recorded as a test failure and gives null.
		CustomDataType* d = _cls.AllocData();
		EXPECT_NE(d, nullptr);
		if (!d)
			return nullptr;
		for (const Vector& p : pts)
			EXPECT_TRUE(Value(d)->_points.Append(p).IsSuccess());
		return d;
	}

	// Copies the points into a std::vector so that whole lists compare with EXPECT_EQ.
	static std::vector<Vector> Points(const iSplineVisDataType* v) { return std::vector<Vector>(v->_points.begin(), v->_points.end()); }

	SplineVisDataType _cls;
	ScriptedStream _stream;
	HostTable _table{};
};

TEST_F(SplineVisDataTypeTest, IdentityAndDefaults)
{
	// The class, data and value ids are all 6942070; the custom GUI named in the defaults is
	// 6942069, the id the GUI registers under.
	EXPECT_EQ(_cls.GetId(), 6942070);
	EXPECT_EQ(_cls.GetDataID(), 6942070);
	EXPECT_EQ(_cls.GetValueID(), 6942070);
	EXPECT_STREQ(_cls.GetResourceSym(), "SPLINEVIS");
	EXPECT_EQ(_cls.GetProperties(), nullptr);
	GeData res;
	// InterpolateKeys refuses, so the value is not interpolated between keys.
	EXPECT_FALSE(_cls.InterpolateKeys(res, GeData(), GeData(), 0.5, 0)); // not animatable

	BaseContainer props;
	// The defaults hold exactly two entries in this order: the custom GUI id and an animate flag,
	// both stored as Int32.
	_cls.GetDefaultProperties(props);
	ASSERT_EQ(props.GetCount(), 2);
	EXPECT_EQ(props.GetIndexId(0), DESC_CUSTOMGUI);
	EXPECT_EQ(props.GetIndexId(1), DESC_ANIMATE);
	EXPECT_EQ(props.GetData(DESC_CUSTOMGUI).GetType(), DA_LONG);
	EXPECT_EQ(props.GetInt32(DESC_CUSTOMGUI), 6942069);
	EXPECT_EQ(props.GetData(DESC_ANIMATE).GetType(), DA_LONG);
	// The fallback of -1 makes a missing animate entry read as -1, so only a stored 0 passes.
	EXPECT_EQ(props.GetInt32(DESC_ANIMATE, -1), 0);
}

TEST_F(SplineVisDataTypeTest, AllocAndFree)
{
	const int64_t gradients = host::LiveGradientCount();
	CustomDataType* d = _cls.AllocData();
	ASSERT_NE(d, nullptr);
	EXPECT_TRUE(Value(d)->_points.IsEmpty());
	// A new value starts with no points and its own gradient of three knots, which counts once
	// among live gradients until FreeData releases it.
	ASSERT_NE(Value(d)->_gradient, nullptr);
	EXPECT_EQ(Value(d)->_gradient->GetKnotCount(), 3);
	EXPECT_EQ(host::LiveGradientCount(), gradients + 1);
	_cls.FreeData(d);
	EXPECT_EQ(host::LiveGradientCount(), gradients);
	// FreeData accepts null.
	_cls.FreeData(nullptr);

	// When the first allocation fails, AllocData returns null and leaves no gradient behind.
	host::FailNthOnce(1);
	EXPECT_EQ(_cls.AllocData(), nullptr);
	host::ClearFaultInjection();
	EXPECT_EQ(host::LiveGradientCount(), gradients);
}

TEST_F(SplineVisDataTypeTest, CopyDataCopiesPointsOnly)
{
	CustomDataType* src = NewValue({Vector(1, 2, 0), Vector(3, 4, 0), Vector(5, 6, 0)});
	CustomDataType* dst = NewValue({Vector(9, 9, 0)});
	// The source is made to differ in gradient, curve and scalar, so the checks below can show
	// that none of these reach the destination.
	Value(src)->_gradient->FlushKnots();
	Value(src)->_spline->GetKnot(0)->vPos = Vector(0, 0.5, 0);
	Value(src)->_scalar = 7.0;
	Gradient* const dstGradient = Value(dst)->_gradient;

	EXPECT_TRUE(_cls.CopyData(src, dst, nullptr));
	EXPECT_EQ(Points(Value(dst)), Points(Value(src)));
	// The destination keeps its own gradient object with three knots, its curve's first knot stays
	// at the seeded (0, 1, 0), and its scalar stays 0.
	EXPECT_EQ(Value(dst)->_gradient, dstGradient);
	EXPECT_EQ(Value(dst)->_gradient->GetKnotCount(), 3);
	EXPECT_EQ(Value(dst)->_spline->GetKnot(0)->vPos, Vector(0, 1, 0));
	EXPECT_EQ(Value(dst)->_scalar, 0.0);

	// Nothing to copy from or into: false, nothing changes.
	EXPECT_FALSE(_cls.CopyData(nullptr, dst, nullptr));
	EXPECT_FALSE(_cls.CopyData(src, nullptr, nullptr));
	// The refused copies leave the points from the earlier copy in place.
	EXPECT_EQ(Points(Value(dst)), Points(Value(src)));

	// A value copied onto itself keeps its points.
	EXPECT_TRUE(_cls.CopyData(dst, dst, nullptr));
	EXPECT_EQ(Points(Value(dst)), Points(Value(src)));

	// Out of memory: false, and the destination ends without points. (The source has more points
	// than the destination has room for.)
	ASSERT_TRUE(Value(src)->_points.Append(Vector(7, 7, 0)).IsSuccess());
	ASSERT_TRUE(Value(src)->_points.Append(Vector(8, 8, 0)).IsSuccess());
	CustomDataType* other = NewValue({Vector(8, 8, 0)});
	// Every allocation from here on fails until ClearFaultInjection, so the destination cannot
	// grow to the source's five points.
	host::FailFromNth(1);
	EXPECT_FALSE(_cls.CopyData(src, other, nullptr));
	host::ClearFaultInjection();
	EXPECT_TRUE(Value(other)->_points.IsEmpty());

	_cls.FreeData(src);
	_cls.FreeData(dst);
	_cls.FreeData(other);
}

TEST_F(SplineVisDataTypeTest, CompareCountsPoints)
{
	CustomDataType* two = NewValue({Vector(1, 1, 0), Vector(2, 2, 0)});
	CustomDataType* twoOther = NewValue({Vector(7, 7, 7), Vector(8, 8, 8)});
	CustomDataType* five = NewValue({Vector(), Vector(), Vector(), Vector(), Vector()});
	struct Case
	{
		const CustomDataType* a;
		const CustomDataType* b;
		Int32 expected;
	};
	// Only the number of points decides: two against two with other coordinates compare as 0,
	// fewer points give -1 and more give 1. A null on either side compares as 0.
	const Case cases[] = {
		{two, twoOther, 0}, {two, two, 0}, {two, five, -1}, {five, two, 1},
		{nullptr, two, 0}, {two, nullptr, 0}, {nullptr, nullptr, 0},
	};
	for (size_t i = 0; i < std::size(cases); ++i)
		EXPECT_EQ(_cls.Compare(cases[i].a, cases[i].b), cases[i].expected) << "case " << i;
	_cls.FreeData(two);
	_cls.FreeData(twoOther);
	_cls.FreeData(five);
}

TEST_F(SplineVisDataTypeTest, WriteDataWritesCountThenPoints)
{
	// An empty value writes just its count, an Int64 of 0, and no vectors.
	CustomDataType* empty = NewValue({});
	EXPECT_TRUE(_cls.WriteData(empty, _stream.Handle()));
	ASSERT_EQ(_stream.items.size(), 1u);
	EXPECT_EQ(_stream.items[0].kind, ScriptedStream::Kind::Int64);
	EXPECT_EQ(_stream.items[0].i, 0);

	_stream.items.clear();
	// Large, negative-zero and fractional coordinates are checked item by item against the stored
	// points, after the Int64 count of 3.
	CustomDataType* three = NewValue({Vector(1, 2, 3), Vector(-4, 5.5, 0), Vector(1e300, -0.0, 7)});
	Value(three)->_scalar = 3.0; // not part of the record
	EXPECT_TRUE(_cls.WriteData(three, _stream.Handle()));
	ASSERT_EQ(_stream.items.size(), 4u);
	EXPECT_EQ(_stream.items[0].kind, ScriptedStream::Kind::Int64);
	EXPECT_EQ(_stream.items[0].i, 3);
	for (size_t i = 1; i < 4; ++i)
	{
		EXPECT_EQ(_stream.items[i].kind, ScriptedStream::Kind::Vector);
		EXPECT_EQ(_stream.items[i].v, Value(three)->_points[static_cast<Int>(i - 1)]);
	}

	// Read back into a fresh value: same points, its own seeded gradient and curve.
	CustomDataType* back = NewValue({});
	// Flushed first, so the read can be seen to leave the gradient alone: it must still have no
	// knots afterwards.
	Value(back)->_gradient->FlushKnots();
	// Level 1 is the disk level the data type registers with.
	EXPECT_TRUE(_cls.ReadData(back, _stream.Handle(), 1));
	EXPECT_EQ(Points(Value(back)), Points(Value(three)));
	EXPECT_EQ(Value(back)->_gradient->GetKnotCount(), 0);
	// The curve keeps the two knots a new value is seeded with, and the scalar stays 0, since the
	// record carries only points.
	EXPECT_EQ(Value(back)->_spline->GetKnotCount(), 2);
	EXPECT_EQ(Value(back)->_scalar, 0.0);

	_cls.FreeData(empty);
	_cls.FreeData(three);
	_cls.FreeData(back);
}

// Builders for scripted record items, each setting only the field its kind uses.
ScriptedStream::Item I64(Int64 v) { return {ScriptedStream::Kind::Int64, v, 0.0, Vector()}; }
ScriptedStream::Item F64(Float64 v) { return {ScriptedStream::Kind::Float64, 0, v, Vector()}; }
ScriptedStream::Item Vec(Float64 x, Float64 y, Float64 z) { return {ScriptedStream::Kind::Vector, 0, 0.0, Vector(x, y, z)}; }

TEST_F(SplineVisDataTypeTest, ReadDataRecords)
{
	const Int64 huge = std::numeric_limits<Int64>::max();
	struct Case
	{
		const char* name;
		Int32 level;
		std::vector<ScriptedStream::Item> record;
		std::vector<Vector> expected; // appended after the value's one existing point
		int maxReads;                 // reads the hook may make
	};
	// The read bounds follow from stopping at the first failed read. "truncated" reads the count,
	// two vectors and one failed vector, four reads in all. "huge count" reads the count, one
	// vector and one failure, three in all. "wrong type inside" fails on the Float64 and never
	// reaches the last vector, also three.
	const Case cases[] = {
		{"level 0 reads nothing", 0, {I64(1), Vec(1, 1, 0)}, {}, 0},
		{"negative level reads nothing", -3, {I64(1), Vec(1, 1, 0)}, {}, 0},
		{"unreadable count", 1, {}, {}, 1},
		{"count of another type", 1, {F64(2.0)}, {}, 1},
		{"count 0", 1, {I64(0)}, {}, 1},
		{"negative count", 1, {I64(-5), Vec(1, 1, 0)}, {}, 1},
		{"two points", 2, {I64(2), Vec(1, 2, 0), Vec(3, 4, 5)},
			{Vector(1, 2, 0), Vector(3, 4, 5)}, 3},
		// Truncated or hostile records: the first failed read ends the record.
		{"truncated", 1, {I64(5), Vec(1, 2, 0), Vec(3, 4, 0)},
			{Vector(1, 2, 0), Vector(3, 4, 0)}, 4},
		{"huge count", 1, {I64(huge), Vec(6, 6, 0)}, {Vector(6, 6, 0)}, 3},
		{"wrong type inside", 1, {I64(3), Vec(1, 2, 0), F64(9.0),
			Vec(3, 4, 0)}, {Vector(1, 2, 0)}, 3},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Each stream field the reader depends on is reset, so every case starts at the front of
		// its own record with nothing failed; vectorReads is not reset and goes unused here.
		_stream.items = c.record;
		_stream.pos = 0;
		_stream.failed = false;
		_stream.reads = 0;
		// Each value starts with one point, so the checks show that the read appends after
		// existing points and never clears them, whatever the record.
		CustomDataType* d = NewValue({Vector(-1, -1, 0)});
		Bool result = false;
		// Without the stop at the first failure, the huge count would drive reads past kReadLimit,
		// and the thrown error would surface here instead of hanging the test.
		EXPECT_NO_THROW(result = _cls.ReadData(d, _stream.Handle(), c.level));
		// Every record here, broken or not, must be read with success.
		EXPECT_TRUE(result);
		std::vector<Vector> expected{Vector(-1, -1, 0)};
		expected.insert(expected.end(), c.expected.begin(), c.expected.end());
		EXPECT_EQ(Points(Value(d)), expected);
		EXPECT_LE(_stream.reads, c.maxReads);
		_cls.FreeData(d);
	}
}

TEST_F(SplineVisDataTypeTest, ReadDataOutOfMemoryFails)
{
	_stream.PutInt64(2);
	_stream.PutVector(Vector(1, 2, 0));
	_stream.PutVector(Vector(3, 4, 0));
	CustomDataType* d = NewValue({});
	// The first point's append fails; ReadData must then report false and hold no points.
	host::FailFromNth(1);
	EXPECT_FALSE(_cls.ReadData(d, _stream.Handle(), 1));
	host::ClearFaultInjection();
	EXPECT_TRUE(Value(d)->_points.IsEmpty());
	EXPECT_EQ(_stream.vectorReads, 1); // gave up at once
	_cls.FreeData(d);
}

// ---------------------------------------------------------------------------------------------
// Registration

class SplineVisRegistration : public testsupport::HostTest
{
protected:
	// Whatever was handed over, accepted or refused, the host can release.
	SplineVisRegistration() { ExpectNoLeak({Live::Blocks}); }

	// Returns the first listed plugin with both this id and this kind, or null if there is none.
	static const host::PluginInfo* Find(const std::vector<host::PluginInfo>& list, Int32 id, const char* kind)
	{
		for (const host::PluginInfo& p : list)
			if (p.id == id && p.kind == kind)
				return &p;
		return nullptr;
	}
};

TEST_F(SplineVisRegistration, RegistersDataTypeLibraryAndGui)
{
	// Registers the data type, the GUI library and the custom GUI in one call.
	ASSERT_TRUE(RegisterSplineVis());

	const auto plugins = host::ListPlugins();
	const host::PluginInfo* dt = Find(plugins, 6942070, "datatype");
	ASSERT_NE(dt, nullptr);
	// The data type is registered with info 133 and disk level 1, and the host reports the same
	// level for the id.
	EXPECT_EQ(dt->info, 133);
	EXPECT_EQ(dt->disklevel, 1);
	EXPECT_EQ(host::GetDataTypeDiskLevel(6942070), 1);
	CustomDataTypeClass* cls = host::FindDataTypeClass(6942070);
	ASSERT_NE(cls, nullptr);
	EXPECT_STREQ(cls->GetResourceSym(), "SPLINEVIS");

	const host::PluginInfo* gui = Find(plugins, 6942069, "customgui");
	ASSERT_NE(gui, nullptr);
	EXPECT_EQ(gui->info, 0);
	ASSERT_NE(host::FindCustomGui(6942069), nullptr);
	EXPECT_STREQ(host::FindCustomGui(6942069)->GetResourceSym(), "SPLNEVISCUSTOMGUI");

	// The library table: version and size, the twelve base entries, the rest zero.
	const auto* table = static_cast<const CustomGuiLib*>(host::FindLibrary(6942069));
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(table->version, 1000);
	EXPECT_EQ(table->size, 264);
	// A zeroed table filled only by FillBaseCustomGui serves as the reference, so entries it
	// leaves alone compare as null.
	CustomGuiLib base;
	ClearMem(&base, sizeof(base), 0);
	FillBaseCustomGui(base);
	// All 32 slots are checked, and the failure messages number entries from 1.
	for (int i = 0; i < 32; ++i)
	{
		EXPECT_EQ(table->entries[i], base.entries[i]) << "entry " << i + 1;
		EXPECT_EQ(table->entries[i] != nullptr, i < 12) << "entry " << i + 1;
	}
}

TEST_F(SplineVisRegistration, StopsAtTheFirstRefusal)
{
	struct Case
	{
		const char* name;
		Int32 refuse;    // 0: none
		int64_t failNth; // 0: none
		bool dataType;   // registered afterwards
		bool library;
	};
	// The outcomes fix the order. The data type goes first, so refusing it or failing the class
	// object's allocation leaves nothing registered, while refusing the shared id still leaves the
	// data type in place. The custom GUI is absent in every case.
	const Case cases[] = {
		{"data type refused", 6942070, 0, false, false},
		{"no memory for the class object", 0, 1, false, false},
		// The library and the GUI share their id.
		{"library refused", 6942069, 0, true, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Clears whatever an earlier case or test registered, so each case starts with nothing
		// registered.
		host::ReleaseAllPlugins();
		if (c.refuse)
			host::RefuseRegistration(c.refuse);
		if (c.failNth)
			host::FailNthOnce(c.failNth);
		EXPECT_FALSE(RegisterSplineVis());
		// Faults and refusals are cleared before the lookups, so those run normally.
		host::ClearFaultInjection();
		host::ClearRefusals();
		EXPECT_EQ(host::FindDataTypeClass(6942070) != nullptr, c.dataType);
		EXPECT_EQ(host::FindLibrary(6942069) != nullptr, c.library);
		EXPECT_EQ(host::FindCustomGui(6942069), nullptr);
	}
}

// Through the host's own scene-file stream: the record as it lands in a file, and read back whole
// or cut short.
TEST_F(SplineVisRegistration, RecordThroughTheHostStream)
{
	// This fixture keeps the host's own scene-file streams, so the record goes through the real
	// writer and reader.
	ASSERT_TRUE(RegisterSplineVis());
	// Built as a default value of the registered type, so it gets the class's seeded gradient and
	// curve.
	GeData value(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	iSplineVisDataType* v = value.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	ASSERT_NE(v, nullptr);
	for (const Vector& p : {Vector(1, 2, 0), Vector(3.5, -4, 0), Vector(5, 6, 7)})
		ASSERT_TRUE(v->_points.Append(p).IsSuccess());

	std::vector<uint8_t> record;
	// An empty message means success.
	ASSERT_EQ(host::WriteCustomRecord(value, record).message(), "");
	// The record reads as the count followed by each point, the layout WriteData produces.
	EXPECT_EQ(host::DescribeRecord(record, 10), "3 (1, 2, 0) (3.5, -4, 0) (5, 6, 7)");

	GeData back;
	// Read at level 1 into an empty GeData, which the host fills with a new value of the type.
	ASSERT_EQ(host::ReadCustomRecord(CUSTOMDATATYPE_SPLINEVIS, record.data(), record.size(), 1, back).message(), "");
	const iSplineVisDataType* b = back.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	ASSERT_NE(b, nullptr);
	EXPECT_TRUE(b->_points == v->_points);
	// The gradient is the three-knot seed of a fresh value, since none is stored in the record.
	EXPECT_EQ(b->_gradient->GetKnotCount(), 3);

	// Cut inside the last point: the two whole points survive and the read still succeeds.
	GeData cut;
	ASSERT_EQ(host::ReadCustomRecord(CUSTOMDATATYPE_SPLINEVIS, record.data(), record.size() - 1, 1, cut).message(), "");
	const iSplineVisDataType* c = cut.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	ASSERT_NE(c, nullptr);
	// The third point, whose last byte was cut, is dropped rather than half-read.
	ASSERT_EQ(c->_points.GetCount(), 2);
	EXPECT_EQ(c->_points[1], Vector(3.5, -4, 0));
}
} // namespace
