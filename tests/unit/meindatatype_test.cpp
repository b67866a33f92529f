// MeinDataType: the value, its equality, order and hash, and its classic data type class.
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "mein_test_support.h"
#include "host/memory/allocator.h"
#include "host/documents/animation.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/documents/hyperfile_stream.h"
#include "sdk/host_table.h"
#include "sdk/hyperfile.h"
#include "splvis/meindatatype/customgui_meindatatype.h"
#include "splvis/meindatatype/meindatatype.h"
#include "support/host_test.h"

using kmw::MeinDataType;

using mein_test::EndsWith;
using mein_test::Held;
using mein_test::Make;

namespace
{
// A quiet NaN: it compares unequal to every value, itself included, and is ordered against none.
const Float64 kNaN = std::numeric_limits<Float64>::quiet_NaN();

// Builds with the default constructor, then SetValue. Unlike MeinDataType(v), this keeps the
// default's _scalar of 0.0. So DefaultSetTo(4.0) and MeinDataType(4.0) hold the same value but are
// not equal.
MeinDataType DefaultSetTo(Float64 v)
{
	MeinDataType m;
	m.SetValue(v);
	return m;
}

// Checks each field: the two marks, both pointers, the value through GetValue, and _scalar
// directly. EXPECT_EQ compares with ==, so a NaN value can never pass here; NaN cases check
// std::isnan on their own.
void ExpectFields(const MeinDataType& m, Float64 value, Float64 scalar)
{
	EXPECT_EQ(m._markA, 'A');
	EXPECT_EQ(m._markZ, 'Z');
	EXPECT_EQ(m._gradient, nullptr);
	EXPECT_EQ(m._spline, nullptr);
	EXPECT_EQ(m.GetValue(), value);
	EXPECT_EQ(m._scalar, scalar);
}
} // namespace

TEST(MeinDataTypeValue, ConstructorsSetEveryField)
{
	// The default constructor and the global default give 1.23 with _scalar 0.0. The number
	// constructor gives the number with _scalar 1.0.
	ExpectFields(MeinDataType(), 1.23, 0.0);
	ExpectFields(MeinDataType(2.5), 2.5, 1.0);
	ExpectFields(kmw::g_defaultMeinDataType, 1.23, 0.0);
}

TEST(MeinDataTypeValue, SetValueChangesOnlyTheValue)
{
	MeinDataType fromFloat(2.5);
	// SetValue keeps the _scalar the value was built with: 1.0 here, 0.0 for the default below.
	fromFloat.SetValue(-7.0);
	ExpectFields(fromFloat, -7.0, 1.0);

	MeinDataType def;
	def.SetValue(4.0);
	ExpectFields(def, 4.0, 0.0);
	// _scalar differs, so the two are not the same value.
	EXPECT_FALSE(def == MeinDataType(4.0));
}

namespace
{
// One row: two values, and how they compare both ways.
struct OrderCase
{
	// Printed for a failing case and used as the generated test name, so each name must be unique
	// and made of letters and digits.
	const char* name;
	MeinDataType a;
	MeinDataType b;
	bool equal;
	bool aLess;   // a < b
	bool bLess;   // b < a
	// The rows fix the rule: 0 when equal, -1 when a < b, and 1 in every other case. An unordered
	// pair therefore answers 1 in both directions.
	Int32 cmpAB;  // MeinDataTypeClass::Compare(a, b)
	Int32 cmpBA;
};

// Found by gtest through argument-dependent lookup, so a failing case prints its name rather than
// the raw bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class MeinDataTypeOrder : public ::testing::TestWithParam<OrderCase>
{
};
} // namespace

TEST_P(MeinDataTypeOrder, EqualityLessAndCompareAgree)
{
	const OrderCase& c = GetParam();
	// Each relation is checked in both directions, since only a pair of answers shows symmetry and
	// order.
	EXPECT_EQ(c.a == c.b, c.equal);
	EXPECT_EQ(c.b == c.a, c.equal);
	EXPECT_EQ(c.a < c.b, c.aLess);
	EXPECT_EQ(c.b < c.a, c.bLess);

	// An unregistered class object on the stack is enough for Compare, which needs no host state.
	kmw::MeinDataTypeClass cls;
	// AsCustomData of a value gives a reference, hence the &. Compare takes pointers to the
	// custom-data view of each value.
	EXPECT_EQ(cls.Compare(&kmw::AsCustomData(c.a), &kmw::AsCustomData(c.b)), c.cmpAB);
	EXPECT_EQ(cls.Compare(&kmw::AsCustomData(c.b), &kmw::AsCustomData(c.a)), c.cmpBA);
}

// As the rows show, a < b holds only when both _value and _scalar of a are below those of b. For
// example, (1.23, 0.0) against (2.0, 1.0) is ordered, but (1.23, 0.0) against (1.0, 1.0) is not.
INSTANTIATE_TEST_SUITE_P(Cases, MeinDataTypeOrder,
	::testing::Values(
		// Same _value, different _scalar: neither equal nor ordered, so 1 both ways.
		OrderCase{"DefaultVsFrom123", MeinDataType(), MeinDataType(1.23), false, false, false, 1, 1},
		// Both fields greater on the right: ordered.
		OrderCase{"DefaultVsFrom2", MeinDataType(), MeinDataType(2.0), false, true, false, -1, 1},
		OrderCase{"DefaultVsFrom5", MeinDataType(), MeinDataType(5.0), false, true, false, -1, 1},
		// 1.0 is not greater than 1.23, and 0.0 is not greater than 1.0.
		OrderCase{"DefaultVsFrom1", MeinDataType(), MeinDataType(1.0), false, false, false, 1, 1},
		// Same _scalar: never ordered, whatever the values.
		OrderCase{"From1VsFrom2", MeinDataType(1.0), MeinDataType(2.0), false, false, false, 1, 1},
		OrderCase{"From3VsFrom3", MeinDataType(3.0), MeinDataType(3.0), true, false, false, 0, 0},
		OrderCase{"DefaultVsDefault", MeinDataType(), MeinDataType(), true, false, false, 0, 0},
		OrderCase{"DefaultSetTo4VsFrom4", DefaultSetTo(4.0), MeinDataType(4.0), false, false, false, 1, 1},
		OrderCase{"PlusZeroVsMinusZero", MeinDataType(0.0), MeinDataType(-0.0), true, false, false, 0, 0},
		// NaN equals nothing, itself included, and orders against nothing.
		OrderCase{"NaNVsNaN", MeinDataType(kNaN), MeinDataType(kNaN), false, false, false, 1, 1},
		OrderCase{"DefaultNaNVsFrom2", DefaultSetTo(kNaN), MeinDataType(2.0), false, false, false, 1, 1},
		OrderCase{"DefaultVsFromNaN", MeinDataType(), MeinDataType(kNaN), false, false, false, 1, 1},
		OrderCase{"DefaultVsFromInfinity", MeinDataType(), MeinDataType(std::numeric_limits<Float64>::infinity()), false, true, false, -1, 1}),
	[](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(MeinDataTypeValue, NaNIsNotEqualToItself)
{
	// The same object on both sides: NaN makes == false even for identity.
	const MeinDataType nan(kNaN);
	EXPECT_FALSE(nan == nan);
	EXPECT_FALSE(nan < nan);
}

TEST(MeinDataTypeValue, HashFollowsTheValueOnly)
{
	// Not equal (different _scalar), yet the same hash: _scalar takes no part.
	EXPECT_EQ(MeinDataType().GetHashCode(), MeinDataType(1.23).GetHashCode());
	// The hash equals HashFloat64 of _value alone, so values that differ only in _scalar collide.
	EXPECT_EQ(MeinDataType().GetHashCode(), voduv::HashFloat64(1.23));
	EXPECT_NE(MeinDataType(1.0).GetHashCode(), MeinDataType(2.0).GetHashCode());
}

TEST(MeinDataTypeValue, EqualZerosHashAlike)
{
	const MeinDataType plus(0.0);
	const MeinDataType minus(-0.0);
	ASSERT_TRUE(plus == minus);
	// Confirms the stored value still carries its minus sign. An equal hash therefore comes from
	// hashing, not from the sign being dropped on construction.
	ASSERT_TRUE(std::signbit(minus.GetValue()));
	EXPECT_EQ(plus.GetHashCode(), minus.GetHashCode());
	// Both zeros hash as +0.0 does, which keeps equal values with equal hashes.
	EXPECT_EQ(plus.GetHashCode(), voduv::HashFloat64(0.0));
}

TEST(MeinDataTypeValue, CopyIsEqualToItsSourceFieldForField)
{
	// Three kinds of source: the default, a value made from a number, and a default given a very
	// large value.
	for (const MeinDataType& src : {MeinDataType(), MeinDataType(-3.5), DefaultSetTo(1e300)})
	{
		const MeinDataType copy = src;
		EXPECT_TRUE(copy == src);
		ExpectFields(copy, src.GetValue(), src._scalar);
	}
}

namespace
{
// A scene-file stream that holds Float64 items in memory; it can be told to refuse writes.
class Float64Stream final : public HyperFileService
{
public:
	// The handle is this object itself, reinterpreted. Every method here ignores its HyperFile
	// argument.
	HyperFile* Handle() { return reinterpret_cast<HyperFile*>(this); }

	// Each item kind other than Float64 refuses, so any read or write of another kind fails that
	// call.
	Bool WriteInt32(HyperFile*, Int32) override { return false; }
	Bool WriteInt64(HyperFile*, Int64) override { return false; }
	// Appends to items unless refuseWrites is set; a refused write stores nothing and answers
	// false.
	Bool WriteFloat64(HyperFile*, Float64 v) override
	{
		if (refuseWrites)
			return false;
		items.push_back(v);
		return true;
	}
	Bool WriteVector(HyperFile*, const Vector&) override { return false; }
	Bool ReadInt32(HyperFile*, Int32*) override { return false; }
	Bool ReadInt64(HyperFile*, Int64*) override { return false; }
	// reads counts every call, including ones past the end, so a count of zero proves nothing was
	// asked. Reads run through items from pos and fail once it is exhausted.
	Bool ReadFloat64(HyperFile*, Float64* v) override
	{
		++reads;
		if (pos >= items.size())
			return false;
		*v = items[pos++];
		return true;
	}
	Bool ReadVector(HyperFile*, Vector*) override { return false; }

	// Items written, and the source of items read; pos is the next item to read.
	std::vector<Float64> items;
	size_t pos = 0;
	int reads = 0;
	bool refuseWrites = false;
};

// The class registered with the host, so that values can live in GeData.
class MeinDataTypeClassTest : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		// The baseline is taken before registration, so TearDown also proves the registration's
		// blocks are given back.
		_blocks = host::GetAllocatorStats().liveBlocks;
		// The error message is streamed, so a failed registration names its cause.
		const voduv::Result<void> registered = RegisterMeinDataType();
		ASSERT_TRUE(registered.IsSuccess()) << registered.GetError().GetMessage().GetStdString();
		_cls = host::FindDataTypeClass(CUSTOMDATATYPE_MEINDATATYPE);
		ASSERT_NE(_cls, nullptr);
	}

	void TearDown() override
	{
		// The base teardown runs first; anything it releases counts as freed before the block
		// count is compared.
		HostTest::TearDown();
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _blocks);
	}

	// Binds the in-memory stream in place of the host's scene-file streams.
	void UseStream()
	{
		// Copies the host's table, replaces only the scene-file service, and initialises the SDK
		// with the copy. _table is a member, so the copy outlives every call made through it.
		_table = *host::GetHostTable();
		_table.hyperfiles = &_stream;
		sdk::InitOS(&_table);
	}

	CustomDataTypeClass* _cls = nullptr;
	int64_t _blocks = 0;
	Float64Stream _stream;
	HostTable _table{};
};
} // namespace

TEST_F(MeinDataTypeClassTest, RegistersAsAnAnimatableTypeShownInItsNumberField)
{
	// Collects every plugin with this id, so registering twice would show up as two entries.
	std::vector<host::PluginInfo> types;
	for (const host::PluginInfo& p : host::ListPlugins())
		if (p.id == CUSTOMDATATYPE_MEINDATATYPE)
			types.push_back(p);
	ASSERT_EQ(types.size(), 1u);
	EXPECT_EQ(types[0].kind, "datatype");
	EXPECT_EQ(types[0].name, "MeinDataType");
	EXPECT_EQ(types[0].info, 128);
	EXPECT_EQ(types[0].disklevel, 1);
	EXPECT_EQ(_cls->GetId(), CUSTOMDATATYPE_MEINDATATYPE);
	EXPECT_STREQ(_cls->GetResourceSym(), "MEINDATATYPE");

	// The type's default settings hold exactly the GUI and the animation switch, in that order.
	const BaseContainer defaults = GetCustomDataTypeDefault(CUSTOMDATATYPE_MEINDATATYPE);
	// Exactly two entries, in index order: the GUI first, then the animation switch.
	ASSERT_EQ(defaults.GetCount(), 2);
	EXPECT_EQ(defaults.GetIndexId(0), DESC_CUSTOMGUI);
	EXPECT_EQ(defaults.GetIndexId(1), DESC_ANIMATE);
	// The same GUI id that GetDefaultProperties writes into a caller's container.
	EXPECT_EQ(defaults.GetInt32(DESC_CUSTOMGUI), 1053486);
	EXPECT_EQ(defaults.GetInt32(DESC_ANIMATE), DESC_ANIMATE_ON);
	EXPECT_TRUE(host::IsAnimatableType(CUSTOMDATATYPE_MEINDATATYPE));
}

TEST_F(MeinDataTypeClassTest, DefaultPropertiesLeaveOtherEntriesAlone)
{
	// Three entries go in: one unrelated, one GUI entry to be overwritten, and a DESC_DEFAULT
	// entry to be left as it is.
	BaseContainer bc;
	bc.SetString(5, "kept");
	bc.SetInt32(DESC_CUSTOMGUI, 7);
	bc.SetInt32(DESC_DEFAULT, 99);
	_cls->GetDefaultProperties(bc);
	// Three in, plus the added DESC_ANIMATE, gives 4. DESC_CUSTOMGUI is replaced in place, not
	// duplicated.
	EXPECT_EQ(bc.GetCount(), 4);
	EXPECT_EQ(bc.GetString(5).GetStdString(), "kept");
	EXPECT_EQ(bc.GetInt32(DESC_DEFAULT), 99);
	EXPECT_EQ(bc.GetInt32(DESC_CUSTOMGUI), 1053486);
	EXPECT_EQ(bc.GetInt32(DESC_ANIMATE), 1);
}

TEST_F(MeinDataTypeClassTest, RegistrationFailuresBecomeTheIllegalStateError)
{
	// Drops all registered plugins so that RegisterMeinDataType starts from nothing.
	host::ReleaseAllPlugins();
	// A refused type and a class object that cannot be made answer alike; no object is left behind.
	for (const bool refuse : {true, false})
	{
		// Two routes to failure: the host refuses the id, or the first allocation (the class
		// object) fails.
		if (refuse)
			host::RefuseRegistration(CUSTOMDATATYPE_MEINDATATYPE);
		else
			host::FailNthOnce(1);
		const voduv::Result<void> r = RegisterMeinDataType();
		// Both switches are cleared before any assertion. An ASSERT that stops the test therefore
		// cannot leave faults armed for later code.
		host::ClearRefusals();
		host::ClearFaultInjection();
		ASSERT_TRUE(r.IsError()) << refuse;
		EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
		EXPECT_STREQ(r.GetError().GetClassId(), "net.voduv.error.illegalstate");
		EXPECT_EQ(r.GetError().GetMessage().GetStdString(), "Illegal state: Condition isDataTypeRegistered == true not fulfilled. ");
		ASSERT_NE(r.GetError().GetLocation().file, nullptr);
		EXPECT_TRUE(EndsWith(r.GetError().GetLocation().file, "source/splvis/meindatatype/meindatatype.cpp")) << r.GetError().GetLocation().file;
		EXPECT_GT(r.GetError().GetLocation().line, 0);
		// Neither failure leaves a class registered or a block allocated.
		EXPECT_EQ(host::FindDataTypeClass(CUSTOMDATATYPE_MEINDATATYPE), nullptr);
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _blocks);
	}
}

TEST_F(MeinDataTypeClassTest, AllocatesDefaultValuesOnTheHostAllocator)
{
	const int64_t before = host::GetAllocatorStats().liveBlocks;
	// Allocates through the registered class, as the host would for a new parameter value.
	CustomDataType* d = _cls->AllocData();
	ASSERT_NE(d, nullptr);
	ExpectFields(*kmw::FromCustomData(d), 1.23, 0.0);
	const std::vector<host::LiveBlock> blocks = host::GetLiveBlocks();
	ASSERT_FALSE(blocks.empty());
	// The newest live block is the one AllocData just made. It carries the class name, size and
	// source file recorded by the host allocator.
	EXPECT_EQ(blocks.back().className, "kmw::MeinDataType");
	EXPECT_EQ(blocks.back().size, 48);
	EXPECT_TRUE(EndsWith(blocks.back().file, "source/splvis/meindatatype/meindatatype.cpp")) << blocks.back().file;
	_cls->FreeData(d);
	// FreeData(nullptr) must do nothing, since the count returns to its earlier value.
	_cls->FreeData(nullptr);
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, before);

	// The first allocation fails, so AllocData answers null and there is nothing to free.
	host::FailNthOnce(1);
	EXPECT_EQ(_cls->AllocData(), nullptr);
}

TEST_F(MeinDataTypeClassTest, CopyTakesEveryFieldAsItStands)
{
	// A NaN value and changed marks show that CopyData copies raw fields. It does not go through
	// the value's constructors or its equality.
	MeinDataType src(kNaN);
	src._markA = 'q';
	src._markZ = 'r';
	MeinDataType dst(3.0);
	// AsCustomData of a pointer gives a pointer, so the destination is passed as
	// AsCustomData(&dst).
	EXPECT_TRUE(_cls->CopyData(&kmw::AsCustomData(src), kmw::AsCustomData(&dst), nullptr));
	EXPECT_EQ(dst._markA, 'q');
	EXPECT_EQ(dst._markZ, 'r');
	EXPECT_TRUE(std::isnan(dst.GetValue()));
	// The 1.0 comes from the source, built from a number, replacing nothing on dst that differs.
	EXPECT_EQ(dst._scalar, 1.0);

	// A host copy of a value (GeData) compares equal through the class.
	const GeData a = Make(DefaultSetTo(-2.5));
	// Copying a GeData copies the held value through the class, so b holds its own MeinDataType.
	const GeData b = a;
	ASSERT_NE(Held(b), nullptr);
	ExpectFields(*Held(b), -2.5, 0.0);
	EXPECT_TRUE(a == b);
}

TEST_F(MeinDataTypeClassTest, TheSceneRecordIsTheValueAlone)
{
	std::vector<uint8_t> record;
	// An empty message means success.
	ASSERT_EQ(host::WriteCustomRecord(Make(MeinDataType(2.5)), record).message(), "");
	// The record renders as a single number, so the value is the only thing written.
	EXPECT_EQ(host::DescribeRecord(record, 10), "2.5");

	GeData back;
	// Read back at level 1, the level of records written now.
	ASSERT_EQ(host::ReadCustomRecord(CUSTOMDATATYPE_MEINDATATYPE, record.data(), record.size(), 1, back).message(), "");
	ASSERT_NE(Held(back), nullptr);
	// _scalar is not saved: the value read back keeps the 0.0 of a new value, so it differs.
	ExpectFields(*Held(back), 2.5, 0.0);
	EXPECT_FALSE(*Held(back) == MeinDataType(2.5));
	// Unequal and unordered, so Compare answers 1.
	EXPECT_EQ(_cls->Compare(&kmw::AsCustomData(*Held(back)), &kmw::AsCustomData(MeinDataType(2.5))), 1);

	// Records of a later level are read the same way.
	ASSERT_EQ(host::ReadCustomRecord(CUSTOMDATATYPE_MEINDATATYPE, record.data(), record.size(), 7, back).message(), "");
	// A higher level is read like level 1.
	EXPECT_EQ(Held(back)->GetValue(), 2.5);
}

TEST_F(MeinDataTypeClassTest, ReadingAtLevelZeroOrBelowReadsNothing)
{
	UseStream();
	// Three levels at or below zero: 0, -1 and the lowest Int32. The last is written as
	// -2147483647 - 1 because 2147483648 does not fit an Int32 literal.
	for (const Int32 level : {0, -1, -2147483647 - 1})
	{
		// The stream is reset each round, so every level sees one readable item.
		_stream.items = {9.0};
		_stream.pos = 0;
		_stream.reads = 0;
		MeinDataType v(4.0);
		EXPECT_TRUE(_cls->ReadData(kmw::AsCustomData(&v), _stream.Handle(), level)) << level;
		// No read is attempted at all, and ReadData still answers true.
		EXPECT_EQ(_stream.reads, 0) << level;
		ExpectFields(v, 4.0, 1.0);
	}
}

TEST_F(MeinDataTypeClassTest, AFailedReadLeavesTheValueAndAFailedWriteIsReported)
{
	UseStream();
	MeinDataType v(4.0);
	// items is empty, so the single read fails. ReadData answers false and v keeps 4.0.
	EXPECT_FALSE(_cls->ReadData(kmw::AsCustomData(&v), _stream.Handle(), 1));
	ExpectFields(v, 4.0, 1.0);

	_stream.items = {-0.5};
	// A successful read replaces only the value; _scalar stays 1.0.
	EXPECT_TRUE(_cls->ReadData(kmw::AsCustomData(&v), _stream.Handle(), 1));
	ExpectFields(v, -0.5, 1.0);

	_stream.items.clear();
	// One write of one Float64: the value alone, as in the scene record.
	EXPECT_TRUE(_cls->WriteData(&kmw::AsCustomData(MeinDataType(6.0)), _stream.Handle()));
	EXPECT_EQ(_stream.items, std::vector<Float64>{6.0});
	_stream.refuseWrites = true;
	// A refused write makes WriteData answer false.
	EXPECT_FALSE(_cls->WriteData(&kmw::AsCustomData(MeinDataType(6.0)), _stream.Handle()));
}

TEST_F(MeinDataTypeClassTest, KeysBlendWithoutClampingIntoAValueMadeFromTheNumber)
{
	// Both keys have _scalar 0.0; every blend is a value made from a number, so 1.0.
	const GeData k1 = Make(DefaultSetTo(2.0));
	// Keys at 2.0 and 4.0, both made by DefaultSetTo so their _scalar is 0.0.
	const GeData k2 = Make(DefaultSetTo(4.0));
	const struct
	{
		Float mix;
		Float64 expected;
	} rows[] = {{0.0, 2.0}, {0.5, 3.0}, {1.0, 4.0}, {1.5, 5.0}, {-1.0, 0.0}};
	for (const auto& row : rows)
	{
		// res starts as an Int32 of 7, so the test sees it replaced by a MeinDataType.
		GeData res(Int32(7));
		EXPECT_TRUE(_cls->InterpolateKeys(res, k1, k2, row.mix, 12345)) << row.mix;
		ASSERT_EQ(res.GetType(), CUSTOMDATATYPE_MEINDATATYPE) << row.mix;
		ExpectFields(*Held(res), row.expected, 1.0);
	}

	// Keys at the ends of the Float64 range: the difference overflows, the blend must not.
	const struct
	{
		Float64 a, b;
		Float mix;
		Float64 expected;
	} far[] = {{-1e308, 1e308, 0.5, 0.0}, {1e308, -1e308, 0.25, 5e307}, {-1e308, 1e308, 0.0, -1e308},
		{-1e308, 1e308, 1.0, 1e308}};
	for (const auto& row : far)
	{
		GeData res;
		ASSERT_TRUE(_cls->InterpolateKeys(res, Make(DefaultSetTo(row.a)), Make(DefaultSetTo(row.b)), row.mix, 0)) << row.a;
		ASSERT_NE(Held(res), nullptr);
		// EXPECT_DOUBLE_EQ allows a few units in the last place, since the products round.
		EXPECT_DOUBLE_EQ(Held(res)->GetValue(), row.expected) << row.a << " " << row.b << " " << row.mix;
	}

	// The host's animation tracks blend through the class.
	host::AnimationTrack track{1, CUSTOMDATATYPE_MEINDATATYPE, {{0.0, k1}, {10.0, k2}}};
	// The track's keys at times 0 and 10 with value 2 and 4. Time 5 is a mix of 0.5, which gives
	// 3.0 through the class.
	GeData mid;
	ASSERT_EQ(host::InterpolateTrack(track, 5.0, mid).message(), "");
	ASSERT_NE(Held(mid), nullptr);
	ExpectFields(*Held(mid), 3.0, 1.0);
}

// The blend is a new value on the host's allocator. Without memory for it there is no blend: false,
// and res stays as it was, never an empty value that looks like success.
TEST_F(MeinDataTypeClassTest, ABlendWithoutMemoryForItsValueAnswersFalse)
{
	const GeData k1 = Make(DefaultSetTo(2.0));
	const GeData k2 = Make(DefaultSetTo(4.0));
	bool refused = false;
	// Fails allocation n, for n = 1, 2, … in turn, until a call sees no injected failure. By then
	// every allocation the blend makes has been failed once.
	for (int64_t n = 1;; ++n)
	{
		SCOPED_TRACE(n);
		GeData res(Int32(7));
		host::FailNthOnce(n);
		const Bool blended = _cls->InterpolateKeys(res, k1, k2, 0.5, 0);
		// Whether allocation n existed during this call. When it did not, the loop has passed the
		// last one.
		const bool failed = host::InjectedFailures() > 0;
		host::ClearFaultInjection();
		if (blended)
		{
			ASSERT_NE(Held(res), nullptr);
			ExpectFields(*Held(res), 3.0, 1.0);
		}
		else
		{
			// A false answer is accepted only when a failure was injected. The result must then
			// still be the Int32 7.
			EXPECT_TRUE(failed);
			EXPECT_EQ(res.GetType(), DA_LONG);
			EXPECT_EQ(res.GetInt32(), 7);
			refused = true;
		}
		if (!failed)
			break;
		// Bounds the loop, so a blend that kept allocating cannot run forever.
		ASSERT_LT(n, 100);
	}
	// At least one injected failure must have reached the blend's own value, or the test proved
	// nothing.
	EXPECT_TRUE(refused) << "no allocation of the blend failed";
}

TEST_F(MeinDataTypeClassTest, KeysThatHoldNoMeinDataTypeAreNotBlended)
{
	const GeData good = Make(MeinDataType(1.0));
	// An empty GeData, a Float64, an Int32 and a string, each tried as the first and as the second
	// key.
	const GeData others[] = {GeData(), GeData(2.0), GeData(Int32(3)), GeData("text")};
	for (const GeData& other : others)
	{
		for (const bool otherFirst : {true, false})
		{
			GeData res(Int32(7));
			// The other key is tried in both positions, so neither argument alone is checked.
			EXPECT_FALSE(_cls->InterpolateKeys(res, otherFirst ? other : good, otherFirst ? good : other, 0.5, 0));
			// A refused blend leaves res as it was: still an Int32 of 7.
			EXPECT_EQ(res.GetType(), DA_LONG);
			EXPECT_EQ(res.GetInt32(), 7);
		}
	}
}
