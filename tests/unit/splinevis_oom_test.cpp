// The spline visualisation when memory runs out. Every operation is run once for each of its
// allocations: first with only that one failing, then with it and every later one failing. Each run
// must not crash, must give back every block it took once its results are destroyed, and must end in
// one of the results the operation allows under memory shortage (nothing, no points, false) or in
// the whole result; never in a partial result that looks like success.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/memory/allocator.h"
#include "host/gui/attribute_view.h"
#include "host/console/console_log.h"
#include "host/documents/documents.h"
#include "host/gui/gui.h"
#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/gui/inspect.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/resources/resources.h"
#include "host/documents/hyperfile_stream.h"
#include "sdk/entry.h"
#include "splvis/splinevis.h"
#include "tarvo.h"
#include "fixtures.h"

namespace
{
enum class Mode
{
	Once,    // only the n-th allocation fails
	FromNth, // the n-th and every later one fail
};

const char* ModeName(Mode m) { return m == Mode::Once ? "n-th fails once" : "n-th and later fail"; }

// One run's fault injection. A case arms it right before the operation and disarms it right after,
// so that its checks and its clean-up allocate freely.
class Injection
{
public:
	Injection(Mode mode, int64_t n, bool active) : _mode(mode), _n(n), _active(active) {}

	void Arm()
	{
		if (!_active)
			return;
		if (_mode == Mode::Once)
			host::FailNthOnce(_n);
		else
			host::FailFromNth(_n);
	}

	// Stops injecting. True when an allocation failed that the host did not absorb itself: the
	// operation may then end in one of its failure results.
	bool Disarm()
	{
		host::ClearFaultInjection();
		_disarmed = true;
		if (!_active)
			return false;
		_injected = host::InjectedFailures();
		_absorbed = host::AbsorbedFailures();
		return _injected > _absorbed;
	}

	int64_t N() const { return _n; }
	// What Disarm answered.
	bool Failed() const { return _injected > _absorbed; }
	int64_t Injected() const { return _injected; }
	int64_t Absorbed() const { return _absorbed; }
	bool Disarmed() const { return _disarmed; }

private:
	Mode _mode;
	int64_t _n;
	bool _active;
	int64_t _injected = 0;
	int64_t _absorbed = 0;
	bool _disarmed = false;
};

// Far beyond what any case here allocates; a loop that reaches it never ends on its own.
constexpr int64_t kRunLimit = 2000;

std::string NewestBlocks(size_t count)
{
	const std::vector<host::LiveBlock> blocks = host::GetLiveBlocks();
	std::string out;
	for (size_t i = blocks.size() > count ? blocks.size() - count : 0; i < blocks.size(); ++i)
		out += "  " + blocks[i].className + " (" + blocks[i].file + ":" + std::to_string(blocks[i].line) + ")\n";
	return out;
}

// Runs the case once without failures (so that anything the host builds once and keeps exists
// before counting), then for every allocation in both modes until a run sees no failure.
template <typename Case>
void ForEveryAllocation(Case&& run)
{
	{
		Injection warmUp(Mode::Once, 0, false);
		run(warmUp);
		host::ClearFaultInjection();
	}
	for (Mode mode : {Mode::Once, Mode::FromNth})
	{
		int64_t n = 1;
		for (;; ++n)
		{
			SCOPED_TRACE(std::string(ModeName(mode)) + ", n = " + std::to_string(n));
			host::ClearConsole();
			const int64_t blocks = host::GetAllocatorStats().liveBlocks;
			Injection injection(mode, n, true);
			run(injection);
			host::ClearFaultInjection();
			ASSERT_TRUE(injection.Disarmed()) << "the case did not end its injection";
			const int64_t after = host::GetAllocatorStats().liveBlocks;
			EXPECT_EQ(after, blocks) << "blocks left behind, newest last:\n" << NewestBlocks(after > blocks ? after - blocks : 0);
			// A double free or a foreign pointer is reported on the console, not by a crash.
			EXPECT_EQ(host::CountCriticalLines(), 0u);
			if (::testing::Test::HasFatalFailure() || injection.Injected() == 0)
				break;
			ASSERT_LT(n, kRunLimit);
		}
		// Otherwise the loop proved nothing.
		EXPECT_GT(n, 1) << "the operation allocated nothing";
	}
}

std::vector<Vector> PointsOf(const voduv::BaseArray<Vector>& a) { return std::vector<Vector>(a.begin(), a.end()); }

std::vector<Vector> SomePoints(int count)
{
	std::vector<Vector> out;
	for (int i = 0; i < count; ++i)
		out.push_back(Vector(10.0 * i + 1.5, -2.0 * i, 0.25 * i));
	return out;
}

void Fill(voduv::BaseArray<Vector>& a, const std::vector<Vector>& points)
{
	a.Flush();
	for (const Vector& p : points)
		ASSERT_TRUE(a.Append(p).IsSuccess());
}

const iSplineVisDataType* ValueOf(const GeData& d) { return d.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS); }

// A new value: no points, _scalar 0, and a gradient and curve that are either fully seeded or, when
// their allocation failed, missing. Missing ones are allowed only after a failure.
void ExpectNewValue(const iSplineVisDataType* v, bool failed)
{
	ASSERT_NE(v, nullptr);
	EXPECT_TRUE(v->_points.IsEmpty());
	EXPECT_EQ(v->_scalar, 0.0);
	if (v->_gradient)
	{
		ASSERT_EQ(v->_gradient->GetKnotCount(), 3);
		const Vector colours[] = {Vector(0, 0, 1), Vector(1, 1, 1), Vector(1, 0, 0)};
		for (Int32 i = 0; i < 3; ++i)
		{
			EXPECT_EQ(v->_gradient->GetKnot(i).col, colours[i]) << "knot " << i;
			EXPECT_DOUBLE_EQ(v->_gradient->GetKnot(i).pos, 0.5 * i) << "knot " << i;
		}
	}
	else
		EXPECT_TRUE(failed) << "no gradient although every allocation succeeded";
	if (v->_spline)
	{
		ASSERT_EQ(v->_spline->GetKnotCount(), 2);
		EXPECT_EQ(v->_spline->GetKnot(0)->vPos, Vector(0, 1, 0));
		EXPECT_EQ(v->_spline->GetKnot(1)->vPos, Vector(1, 0, 0));
	}
	else
		EXPECT_TRUE(failed) << "no curve although every allocation succeeded";
}

class SplineVisOomTest : public testsupport::SplineVisTest
{
};

// ---- value creation -----------------------------------------------------------------------------

// Only the value's own block decides whether there is a value: a missing gradient or curve leaves a
// usable value without it. That block is the first allocation.
TEST_F(SplineVisOomTest, ANewValueIsMissingOnlyWithoutItsOwnMemory)
{
	struct Way
	{
		const char* name;
		bool viaGeData;
	};
	for (const Way way : {Way{"AllocData", false}, Way{"GeData(6942070, DEFAULTVALUE)", true}})
	{
		SCOPED_TRACE(way.name);
		ForEveryAllocation([&](Injection& inj) {
			if (way.viaGeData)
			{
				inj.Arm();
				GeData d(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
				const bool failed = inj.Disarm();
				if (failed && inj.N() == 1)
					EXPECT_TRUE(d.IsEmpty());
				else
				{
					EXPECT_EQ(d.GetType(), CUSTOMDATATYPE_SPLINEVIS);
					ExpectNewValue(ValueOf(d), failed);
				}
				return;
			}
			inj.Arm();
			CustomDataType* data = _class->AllocData();
			const bool failed = inj.Disarm();
			if (failed && inj.N() == 1)
				EXPECT_EQ(data, nullptr);
			else
				ExpectNewValue(reinterpret_cast<const iSplineVisDataType*>(data), failed);
			_class->FreeData(data);
		});
	}
}

// ---- point copies -------------------------------------------------------------------------------

// Every copy of points ends with all of the source's points or, after a failure, with none; an
// operation that reports its result reports false exactly then.
TEST_F(SplineVisOomTest, APointCopyIsWholeOrEmpty)
{
	const std::vector<Vector> source = SomePoints(9);
	const std::vector<Vector> before = SomePoints(2);

	struct Copy
	{
		const char* name;
		// Copies src's points somewhere while the injection is armed; returns what was reported
		// (true for operations that report nothing) and the points that resulted.
		std::function<void(Injection&, iSplineVisDataType& src, iSplineVisDataType& dst, bool& reported, std::vector<Vector>& out)> copy;
	};
	const Copy copies[] = {
		{"SplineVisDataType::CopyData",
			[&](Injection& inj, iSplineVisDataType& src, iSplineVisDataType& dst, bool& reported, std::vector<Vector>& out) {
				inj.Arm();
				reported = _class->CopyData(reinterpret_cast<const CustomDataType*>(&src), reinterpret_cast<CustomDataType*>(&dst), nullptr);
				inj.Disarm();
				out = PointsOf(dst._points);
			}},
		{"iSplineVisDataType::CopyFrom",
			[](Injection& inj, iSplineVisDataType& src, iSplineVisDataType& dst, bool& reported, std::vector<Vector>& out) {
				src._scalar = 2.5;
				inj.Arm();
				dst.CopyFrom(src);
				inj.Disarm();
				reported = true;
				out = PointsOf(dst._points);
				// The rest is copied whatever happened to the points.
				EXPECT_EQ(dst._scalar, 2.5);
				ASSERT_NE(dst._gradient, nullptr);
				EXPECT_EQ(dst._gradient->GetKnotCount(), 1);
			}},
		{"iSplineVisDataType::SetPoints",
			[](Injection& inj, iSplineVisDataType& src, iSplineVisDataType& dst, bool& reported, std::vector<Vector>& out) {
				inj.Arm();
				dst.SetPoints(src._points);
				inj.Disarm();
				reported = true;
				out = PointsOf(dst._points);
			}},
		{"iSplineVisDataType::GetPoints",
			[](Injection& inj, iSplineVisDataType& src, iSplineVisDataType&, bool& reported, std::vector<Vector>& out) {
				inj.Arm();
				voduv::BaseArray<Vector> got = src.GetPoints();
				inj.Disarm();
				reported = true;
				out = PointsOf(got);
			}},
		{"GeData copy (AllocData, then CopyData)",
			[](Injection& inj, iSplineVisDataType& src, iSplineVisDataType&, bool& reported, std::vector<Vector>& out) {
				GeData original(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
				ASSERT_NE(ValueOf(original), nullptr);
				const_cast<iSplineVisDataType*>(ValueOf(original))->SetPoints(src._points);
				inj.Arm();
				GeData copy(original);
				inj.Disarm();
				reported = !copy.IsEmpty();
				out = reported ? PointsOf(ValueOf(copy)->_points) : std::vector<Vector>{};
			}},
	};

	for (const Copy& c : copies)
	{
		SCOPED_TRACE(c.name);
		ForEveryAllocation([&](Injection& inj) {
			auto src = std::make_unique<iSplineVisDataType>();
			auto dst = std::make_unique<iSplineVisDataType>();
			Fill(src->_points, source);
			src->_gradient->FlushKnots();
			src->_gradient->InsertKnot(GradientKnot());
			// Two points: room for four, so copying nine has to allocate.
			Fill(dst->_points, before);
			Gradient* const dstGradient = dst->_gradient;
			SplineData* const dstSpline = dst->_spline;

			bool reported = false;
			std::vector<Vector> out;
			c.copy(inj, *src, *dst, reported, out);
			if (!reported || out != source)
			{
				EXPECT_TRUE(inj.Failed()) << "a copy without a failure is not whole";
				EXPECT_TRUE(out.empty()) << "a failed copy keeps " << out.size() << " points";
			}
			// The source never changes, and the destination keeps its own objects.
			EXPECT_EQ(PointsOf(src->_points), source);
			EXPECT_EQ(dst->_gradient, dstGradient);
			EXPECT_EQ(dst->_spline, dstSpline);
		});
	}
}

// The GUI takes the host's value's points whole, or shows none and says so.
TEST_F(SplineVisOomTest, TheGuiTakesAValueWholeOrReportsFalse)
{
	GeData incoming(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	ASSERT_NE(ValueOf(incoming), nullptr);
	const std::vector<Vector> points = SomePoints(9);
	const_cast<iSplineVisDataType*>(ValueOf(incoming))->SetPoints([&] {
		voduv::BaseArray<Vector> a;
		Fill(a, points);
		return a;
	}());
	ASSERT_EQ(PointsOf(ValueOf(incoming)->_points), points);
	TriState<GeData> tri;
	tri.Add(incoming);

	ForEveryAllocation([&](Injection& inj) {
		CDialog* dlg = _gui->Alloc(BaseContainer());
		ASSERT_NE(dlg, nullptr);
		auto* gui = dynamic_cast<SplineVisGUI*>(host::DialogOwner(dlg));
		ASSERT_NE(gui, nullptr);
		ASSERT_TRUE(host::ShowPanel(dlg, 1063225, 0, 0, 500, [](const BaseContainer&) { return true; }));
		Fill(gui->_data._points, SomePoints(2));

		inj.Arm();
		const Bool ok = gui->SetData(tri);
		host::FlushGui();
		const bool failed = inj.Disarm();
		if (ok)
			EXPECT_EQ(PointsOf(gui->_data._points), points);
		else
		{
			EXPECT_TRUE(failed);
			EXPECT_TRUE(gui->_data._points.IsEmpty());
		}

		host::HidePanel(dlg);
		_gui->Free(dlg, gui);
	});
}

// ---- reading a record ---------------------------------------------------------------------------

// A value read from a scene-file record through the host's stream holds every point of the record,
// or the read fails and the caller's value is left alone.
TEST_F(SplineVisOomTest, AReadValueHoldsTheWholeRecordOrTheReadFails)
{
	const std::vector<Vector> points = SomePoints(9);
	std::vector<uint8_t> record;
	{
		GeData value(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
		ASSERT_NE(ValueOf(value), nullptr);
		voduv::BaseArray<Vector> a;
		Fill(a, points);
		const_cast<iSplineVisDataType*>(ValueOf(value))->SetPoints(a);
		ASSERT_EQ(host::WriteCustomRecord(value, record).message(), "");
	}

	ForEveryAllocation([&](Injection& inj) {
		GeData out(Int32(7));
		inj.Arm();
		const std::string error = host::ReadCustomRecord(CUSTOMDATATYPE_SPLINEVIS, record.data(), record.size(), 1, out).message();
		const bool failed = inj.Disarm();
		if (error.empty())
		{
			ASSERT_EQ(out.GetType(), CUSTOMDATATYPE_SPLINEVIS);
			EXPECT_EQ(PointsOf(ValueOf(out)->_points), points);
		}
		else
		{
			EXPECT_TRUE(failed) << error;
			EXPECT_EQ(out, GeData(Int32(7))) << "a failed read changed the caller's value";
		}
	});
}

// ---- creating the GUI ---------------------------------------------------------------------------

// A GUI is either not made at all, or made whole: laid out with its user area bound to its own
// value, attached, sized and animated.
TEST_F(SplineVisOomTest, AGuiIsMadeWholeOrNotAtAll)
{
	const int64_t dialogs = host::LiveDialogHandles();
	const int64_t areas = host::LiveUserAreaHandles();
	ForEveryAllocation([&](Injection& inj) {
		inj.Arm();
		CDialog* dlg = _gui->Alloc(BaseContainer());
		bool shown = false;
		if (dlg)
			shown = host::ShowPanel(dlg, 1063225, 0, 0, 500, [](const BaseContainer&) { return true; });
		const bool failed = inj.Disarm();
		auto* gui = dlg ? dynamic_cast<SplineVisGUI*>(host::DialogOwner(dlg)) : nullptr;
		if (!dlg)
			EXPECT_TRUE(failed);
		else if (gui)
		{
			EXPECT_TRUE(shown);
			EXPECT_EQ(gui->_userArea._data, &gui->_data);
			CUserArea* area = gui->_userArea.Get();
			EXPECT_NE(area, nullptr) << "a GUI without its user area";
			EXPECT_EQ(host::UserAreaDialog(area), dlg);
			const host::GuiRect r = host::UserAreaRect(area);
			EXPECT_EQ(r.w, 500);
			EXPECT_EQ(r.h, 50);
			EXPECT_EQ(host::UserAreaTimer(area), 20);
			EXPECT_TRUE(gui->_data._points.IsEmpty());
		}
		else
			ADD_FAILURE() << "Alloc answered a dialog that is not a SplineVisGUI";
		if (dlg)
		{
			host::HidePanel(dlg);
			_gui->Free(dlg, host::DialogOwner(dlg));
		}
		EXPECT_EQ(host::LiveDialogHandles(), dialogs);
		EXPECT_EQ(host::LiveUserAreaHandles(), areas);
	});
}

// ---- a click through the host -------------------------------------------------------------------

// The module attached in-process with its resources and its tag registered as well, so a tag's
// parameter can be shown in the host's attribute view.
class SplineVisClickOomTest : public SplineVisOomTest
{
protected:
	void SetUp() override
	{
		SplineVisOomTest::SetUp();
		if (HasFatalFailure())
			return;
		StartUp();
		if (HasFatalFailure())
			return;
		ASSERT_TRUE(RegisterTarvo());
	}

	static std::vector<Vector> Parameter(BaseTag* tag)
	{
		const iSplineVisDataType* v = ValueOf(host::GetTagData(tag)->GetData(TARVO_SPLINEVIS));
		return v ? PointsOf(v->_points) : std::vector<Vector>{};
	}
};

// The road of one user event under memory shortage. A left click either reaches the tag's parameter
// as the whole new value, or leaves the parameter as it was: then the click was refused by the area
// (no point, no message) or the host refused the message, and the GUI shows the parameter again
// (or, when even that copy failed, no points).
TEST_F(SplineVisClickOomTest, AClickReachesTheParameterWholeOrNotAtAll)
{
	const std::vector<Vector> start = SomePoints(4);
	ForEveryAllocation([&](Injection& inj) {
		host::ResetDocuments();
		BaseObject* op = host::AddObject(host::GetActiveDocumentNode(), "Cube");
		ASSERT_NE(op, nullptr);
		std::string error;
		BaseTag* tag = host::CreateTag(op, ID_TARVO, &error);
		ASSERT_NE(tag, nullptr) << error;
		{
			// Four points fill the first block of the point array, so the click's append has to grow it.
			GeData value(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
			ASSERT_NE(ValueOf(value), nullptr);
			Fill(const_cast<iSplineVisDataType*>(ValueOf(value))->_points, start);
			ASSERT_TRUE(host::StoreTagParameter(tag, TARVO_SPLINEVIS, value));
		}
		ASSERT_EQ(host::ShowTagParameter(tag, TARVO_SPLINEVIS).message(), "");
		auto* gui = dynamic_cast<SplineVisGUI*>(host::DialogOwner(host::AttributeViewDialog()));
		ASSERT_NE(gui, nullptr);
		ASSERT_EQ(PointsOf(gui->_data._points), start);
		const host::GuiRect r = host::UserAreaRect(gui->_userArea.Get());

		inj.Arm();
		const host::ClickResult click = host::Click(r.x + 123, r.y + 17, BFM_INPUT_MOUSELEFT, false);
		const bool failed = inj.Disarm();

		ASSERT_TRUE(click.hit);
		std::vector<Vector> whole = start;
		whole.push_back(Vector(123, 17, 0));
		const std::vector<Vector> stored = Parameter(tag);
		if (stored == whole)
			EXPECT_EQ(host::AttributeViewStores(), 1);
		else
		{
			EXPECT_TRUE(failed) << "the click did not reach the parameter";
			EXPECT_EQ(stored, start) << "the parameter holds neither the old nor the new value";
			EXPECT_EQ(host::AttributeViewStores(), 0);
			// Either the area could not take the point and said so, or the host refused the message.
			EXPECT_EQ(host::AttributeViewRefusals(), click.consumed ? 1 : 0);
		}
		// What the GUI shows is what the parameter holds, unless the host's refresh after the event
		// ran out of memory: then the GUI keeps its own value, or shows none when its copy failed.
		const std::vector<Vector> shown = PointsOf(gui->_data._points);
		if (shown != stored)
		{
			EXPECT_GT(inj.Absorbed(), 0) << "the GUI shows " << shown.size() << " points, the parameter holds " << stored.size();
			EXPECT_TRUE(shown.empty() || shown == whole) << shown.size() << " points";
		}
		host::CloseAttributeView();
		host::ResetDocuments();
	});
}
} // namespace
