// Documents, objects and tags: creation through the plug-in, parameters, messages, destruction,
// and the session commands that drive them.
#include <gtest/gtest.h>
#include <sstream>
#include "host/memory/allocator.h"
#include "host/documents/animation.h"
#include "host/documents/documents.h"
#include "host/documents/values.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/session/session.h"
#include "test_plugins.h"
#include "fixtures.h"

using namespace testplugins;

namespace
{
class Documents : public testsupport::TestPluginsTest
{
protected:
	void SetUp() override
	{
		TestPluginsTest::SetUp();
		doc = host::GetActiveDocumentNode();
		cube = host::AddObject(doc, "Cube");
	}

	BaseTag* MakeTag(BaseObject* op = nullptr)
	{
		std::string err;
		BaseTag* tag = host::CreateTag(op ? op : cube, ID_TAG, &err);
		EXPECT_NE(tag, nullptr) << err;
		return tag;
	}

	BaseDocument* doc = nullptr;
	BaseObject* cube = nullptr;
};

const PointsValue* Points(const GeData& d) { return d.GetCustomDataType<PointsValue>(ID_POINTS); }
const NumberValue* Number(const GeData& d) { return d.GetCustomDataType<NumberValue>(ID_NUMBER); }

// Every parameter a new test tag must have; false names what is missing.
::testing::AssertionResult IsCompleteNewTag(BaseTag* tag)
{
	const BaseContainer* bc = host::GetTagData(tag);
	if (!bc)
		return ::testing::AssertionFailure() << "no tag";
	const PointsValue* p = Points(bc->GetData(PARAM_POINTS));
	if (!p || p->label != 42 || p->points.GetCount() != 1 || !(p->points[0] == Vector(1, 2, 3)))
		return ::testing::AssertionFailure() << "points parameter";
	const NumberValue* n = Number(bc->GetData(PARAM_NUMBER));
	if (!n || n->value != 1.5)
		return ::testing::AssertionFailure() << "number parameter";
	if (bc->GetData(PARAM_REAL) != GeData(0.25) || bc->GetData(PARAM_LONG) != GeData(Int32(7)))
		return ::testing::AssertionFailure() << "plain parameters";
	return ::testing::AssertionSuccess();
}
} // namespace

// Creation runs the plug-in's allocation, fills the container with the description's defaults and
// then calls Init, so one tag is alive and initialised exactly once.
TEST_F(Documents, ATagIsMadeByItsPluginWithTheDescriptionDefaultsThenInit)
{
	BaseTag* tag = MakeTag();
	ASSERT_NE(tag, nullptr);
	EXPECT_EQ(Count().tagsAlive, 1);
	EXPECT_EQ(Count().tagsInited, 1);
	EXPECT_EQ(host::GetTagPluginId(tag), ID_TAG);
	EXPECT_TRUE(IsCompleteNewTag(tag));
	// PARAM_PROBE declares no default, so the new container holds no data at that id at all, not
	// an empty value.
	EXPECT_EQ(host::GetTagData(tag)->GetDataPointer(PARAM_PROBE), nullptr); // no default declared
	// The plug-in reaches the same container through the SDK.
	EXPECT_EQ(reinterpret_cast<BaseList2D*>(tag)->GetDataInstance(), host::GetTagData(tag));
	// The document service hands out the same container as the host, so plug-in writes through
	// either path are seen by host::GetTagData.
	EXPECT_EQ(host::GetDocumentService().GetDataInstance(reinterpret_cast<BaseList2D*>(tag)), host::GetTagData(tag));
	EXPECT_EQ(GetActiveDocument(), doc);
}

// There are two failure paths: an unregistered plug-in id, which is refused with an error naming
// that id, and an Init that fails, after which the half-made tag is destroyed once and nothing is
// left on the cube.
TEST_F(Documents, ATagThatCannotBeMadeLeavesNothing)
{
	std::string err;
	EXPECT_EQ(host::CreateTag(cube, 1999998, &err), nullptr);
	EXPECT_NE(err.find("1999998"), std::string::npos) << err;

	Count().failInit = true;
	err.clear();
	EXPECT_EQ(host::CreateTag(cube, ID_TAG, &err), nullptr);
	EXPECT_NE(err.find("initialise"), std::string::npos) << err;
	EXPECT_EQ(Count().tagsAlive, 0);
	EXPECT_EQ(Count().tagsDestroyed, 1); // its data went back through DeleteObj
	EXPECT_TRUE(host::GetTags(cube).empty());
	EXPECT_EQ(host::LiveTagCount(), 0);
}

// The result is the plug-in's answer. A null pointer, or a node that is not a tag, is refused
// before the plug-in is reached, so the message count stays at 1.
TEST_F(Documents, MessagesReachThePluginAndTheDefaultAnswersTrue)
{
	BaseTag* tag = MakeTag();
	EXPECT_TRUE(host::SendTagMessage(tag, 77, nullptr));
	EXPECT_EQ(Count().messages, 1);
	EXPECT_EQ(Count().lastMessageType, 77);
	EXPECT_FALSE(host::SendTagMessage(nullptr, 1, nullptr));
	EXPECT_FALSE(host::SendTagMessage(reinterpret_cast<BaseTag*>(cube), 1, nullptr)); // not a tag
	EXPECT_EQ(Count().messages, 1);
}

// The stored points must be an equal copy held at a different address, and the store counts one
// points copy. A stored parameter is announced to the tag with MSG_HOST_PARAMETER_SET.
TEST_F(Documents, StoringAParameterCopiesTheValueChecksItsTypeAndTellsTheTag)
{
	BaseTag* tag = MakeTag();
	const GeData value = MakePoints({Vector(5, 5, 5), Vector(6, 6, 6)}, 9);
	const int copies = Count().pointsCopies;
	ASSERT_TRUE(host::StoreTagParameter(tag, PARAM_POINTS, value));
	EXPECT_EQ(Count().pointsCopies, copies + 1);
	EXPECT_EQ(host::GetTagData(tag)->GetData(PARAM_POINTS), value);
	EXPECT_NE(Points(host::GetTagData(tag)->GetData(PARAM_POINTS)), Points(value));
	EXPECT_EQ(Count().messages, 1);
	EXPECT_EQ(Count().lastMessageType, host::MSG_HOST_PARAMETER_SET);

	// Stores whose type differs from the declared one are refused, keep the old value and send no
	// message. Only the undeclared id 555 is accepted, which brings the message count from 1 to 2.
	EXPECT_FALSE(host::StoreTagParameter(tag, PARAM_POINTS, GeData(Int32(1)))); // declared as points
	EXPECT_FALSE(host::StoreTagParameter(tag, PARAM_REAL, MakeNumber(1.0)));
	EXPECT_TRUE(host::StoreTagParameter(tag, 555, GeData("free"))); // undeclared: any type
	EXPECT_EQ(Count().messages, 2);
	EXPECT_EQ(host::GetTagData(tag)->GetData(PARAM_POINTS), value);
}

// An undeclared id describes as type 0. Points take custom GUI 1900020, while a plain real has no
// custom GUI.
TEST_F(Documents, ParameterTypesGuisAndSettingsComeFromTheDescriptionAndTheType)
{
	BaseTag* tag = MakeTag();
	EXPECT_EQ(host::DescribeTagParameter(tag, PARAM_POINTS).type, ID_POINTS);
	EXPECT_EQ(host::DescribeTagParameter(tag, PARAM_REAL).type, DA_REAL);
	EXPECT_EQ(host::DescribeTagParameter(tag, 555).type, 0);
	EXPECT_EQ(host::DescribeTagParameter(tag, PARAM_POINTS).gui, 1900020);
	EXPECT_EQ(host::DescribeTagParameter(tag, PARAM_REAL).gui, 0);

	const BaseContainer points = host::DescribeTagParameter(tag, PARAM_POINTS).settings;
	EXPECT_EQ(points.GetInt32(DESC_CUSTOMGUI), 1900020);
	// The fallback of -1 means a missing DESC_ANIMATE entry would fail the check, rather than
	// passing as zero.
	EXPECT_EQ(points.GetInt32(DESC_ANIMATE, -1), DESC_ANIMATE_OFF);
	const BaseContainer real = host::DescribeTagParameter(tag, PARAM_REAL).settings;
	EXPECT_EQ(real.GetData(DESC_DEFAULT), GeData(0.25));
	const BaseContainer number = host::DescribeTagParameter(tag, PARAM_NUMBER).settings;
	ASSERT_NE(Number(number.GetData(DESC_DEFAULT)), nullptr);
	EXPECT_EQ(Number(number.GetData(DESC_DEFAULT))->value, 1.5);
}

// Tags are indexed from zero in creation order. An index past the end, a negative index or an
// unknown object name all give null.
TEST_F(Documents, FindTagCountsAnObjectsTagsFromZero)
{
	BaseTag* first = MakeTag();
	BaseTag* second = MakeTag();
	EXPECT_EQ(host::FindTag("Cube", 0), first);
	EXPECT_EQ(host::FindTag("Cube", 1), second);
	EXPECT_EQ(host::FindTag("Cube", 2), nullptr);
	EXPECT_EQ(host::FindTag("Cube", -1), nullptr);
	EXPECT_EQ(host::FindTag("Sphere", 0), nullptr);
}

// Replacing the active document destroys every tag exactly once (three destroys and three free
// hooks) and returns every points allocation. Afterwards each old tag pointer, and the old
// document itself, is refused by every host call.
TEST_F(Documents, ANewDocumentDestroysEachTagOnceAndOldPointersAreRefused)
{
	BaseObject* sphere = host::AddObject(doc, "Sphere");
	BaseTag* tags[] = {MakeTag(), MakeTag(), MakeTag(sphere)};
	EXPECT_EQ(host::LiveTagCount(), 3);

	host::SetActiveDocument(host::NewDocument());
	EXPECT_EQ(Count().tagsDestroyed, 3);
	EXPECT_EQ(Count().tagFreeHooks, 3);
	EXPECT_EQ(Count().tagsAlive, 0);
	EXPECT_EQ(host::LiveTagCount(), 0);
	EXPECT_EQ(Count().pointsFrees, Count().pointsAllocs);
	for (BaseTag* t : tags)
	{
		EXPECT_FALSE(host::IsLiveNode(t));
		EXPECT_EQ(host::GetTagData(t), nullptr);
		EXPECT_FALSE(host::SendTagMessage(t, 1, nullptr));
		EXPECT_FALSE(host::StoreTagParameter(t, PARAM_REAL, GeData(1.0)));
	}
	EXPECT_FALSE(host::IsLiveNode(doc));
	EXPECT_EQ(host::GetTagData(host::FindTag("Cube", 0)), nullptr);
	EXPECT_NE(host::GetActiveDocumentNode(), doc);
}

// The loop has two modes: with persistent false only allocation n fails, and with persistent true
// every allocation from n on fails. Each try uses its own scratch document, so the live block
// count after destroying it must match the count taken before the try.
TEST_F(Documents, OutOfMemoryWhileMakingATagGivesAnErrorOrTheWholeTag)
{
	for (bool persistent : {false, true})
	{
		for (int64_t n = 1;; ++n)
		{
			SCOPED_TRACE(::testing::Message() << (persistent ? "from " : "only ") << n);
			BaseDocument* scratch = host::NewDocument();
			BaseObject* op = host::AddObject(scratch, "Scratch");
			const int64_t live = host::GetAllocatorStats().liveBlocks;
			persistent ? host::FailFromNth(n) : host::FailNthOnce(n);
			std::string err;
			BaseTag* tag = host::CreateTag(op, ID_TAG, &err);
			const bool failed = host::InjectedFailures() > 0;
			host::ClearFaultInjection();
			// A failure the host absorbed may still yield a tag, but any tag that is returned must
			// be complete.
			if (tag)
			{
				EXPECT_TRUE(IsCompleteNewTag(tag));
			}
			else
			{
				EXPECT_TRUE(failed);
				EXPECT_FALSE(err.empty());
			}
			host::DestroyDocument(scratch);
			EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
			EXPECT_EQ(Count().tagsAlive, 0);
			// The first n that injects nothing is past every allocation of the creation. Needing n
			// > 3 means making a tag costs at least three allocations.
			if (!failed)
			{
				EXPECT_GT(n, 3);
				break;
			}
		}
	}
}

TEST_F(Documents, SessionCommandsMakeObjectsAndTagsSendMessagesAndPrint)
{
	// The documents are reset first, so the script's "object Cube" does not collide with the
	// fixture's cube.
	host::ResetDocuments();
	host::Session session;
	host::AddDocumentCommands(session);
	std::ostringstream out, err;
	std::istringstream script(
		"object Cube\n"
		"tag Cube 1900010\n"
		"tag Cube 1900010\n"
		"message Cube 1 42\n"
		"print Cube 0 101\n"
		"print Cube 0 100\n"
		"print Cube 0 102\n"
		"print Cube 0 103\n"
		"print Cube 0 999\n");
	// Run returns 0 when every line succeeded; otherwise its diagnostics go to err. The prints
	// read the number (101), points (100), real (102) and long (103) parameters of tag 0, and id
	// 999, which holds nothing.
	ASSERT_EQ(session.Run(script, "test", out, err), 0) << err.str();
	EXPECT_EQ(out.str(),
		"Cube 0 101 = custom 1900002: 1.5\n"
		"Cube 0 100 = custom 1900001: 1 (1, 2, 3) 42\n"
		"Cube 0 102 = 0.25\n"
		"Cube 0 103 = 7\n"
		"Cube 0 999 = empty\n");
	EXPECT_EQ(Count().messages, 1);
	EXPECT_EQ(Count().lastMessageType, 42);

	// A registered printer replaces the generic record text.
	host::SetValuePrinter(ID_NUMBER, [](const GeData& v) { return "number " + std::to_string(Number(v)->value); });
	EXPECT_EQ(host::FormatValue(MakeNumber(2.0)), "number 2.000000");
	host::SetValuePrinter(ID_NUMBER, nullptr);
	EXPECT_EQ(host::FormatValue(MakeNumber(2.0)), "custom 1900002: 2");

	struct Bad
	{
		const char* line;
		const char* expected;
	};
	// Each bad line must fail with a message that contains the expected text. "message Cube 5"
	// reports the real tag count, which is 2.
	const Bad bad[] = {
		{"object Cube", "exists already"},
		{"object", "usage: object NAME"},
		{"tag Sphere 1900010", "no object named \"Sphere\""},
		{"tag Cube 12x", "is not a 32-bit integer"},
		{"tag Cube 1999998", "1999998"},
		{"message Cube 5", "has no tag 5 (it has 2)"},
		{"message Cube -1", "is not a number from 0"},
		{"message Cube 0 x", "message type"},
		{"print Cube 0", "usage: print OBJECT TAG PARAM_ID"},
		{"print Cube 0 1e3", "parameter id"},
		{"new now", "usage: new"},
	};
	for (const Bad& b : bad)
	{
		std::ostringstream o;
		const std::string e = session.RunLine(b.line, o).message();
		EXPECT_NE(e.find(b.expected), std::string::npos) << b.line << " -> " << e;
	}
	// The refused commands have left the cube's two tags in place.
	EXPECT_EQ(host::GetTags(host::FindObject(host::GetActiveDocumentNode(), "Cube")).size(), 2u);

	std::ostringstream o;
	// "new" destroys both tags and the document's objects, so no Cube is left.
	EXPECT_EQ(session.RunLine("new", o).message(), "");
	EXPECT_EQ(Count().tagsDestroyed, 2);
	EXPECT_EQ(host::FindObject(host::GetActiveDocumentNode(), "Cube"), nullptr);
}

// Names and strings from files and users are quoted on one line, and a long one is cut to its first
// bytes and its size, in every message that quotes it and in a printed value.
TEST_F(Documents, QuotedTextIsEscapedAndALongOneIsCutToItsFirstBytesAndSize)
{
	// The expected sizes put the cut at 64 bytes. For example, 64 "a"s plus "b" is 65 bytes, so
	// the text is cut after 64 bytes and "(65 bytes)" is appended.
	const std::string cap(host::QUOTED_TEXT_MAX_BYTES, 'a');
	std::string controls;
	// The cut counts source bytes, not escaped text. So 200000 control bytes are cut to their
	// first 64, and each of those is shown as a four-character \x01.
	for (size_t i = 0; i < host::QUOTED_TEXT_MAX_BYTES; ++i)
		controls += "\\x01";
	struct Case
	{
		const char* name;
		std::string text;
		std::string quoted;
	};
	// A multi-byte character is kept only if it ends within the cut. With 62 bytes before it, a
	// 2-byte é ends at byte 64 and stays, while a 3-byte € would end at 65 and is dropped whole.
	// With 61 bytes before it, a 4-byte emoji also ends at 65 and is dropped.
	const Case cases[] = {
		{"escapes", "a\"b\\c\nd\te\x01\x7f", "\"a\\\"b\\\\c\\nd\\te\\x01\\x7f\""},
		{"empty", "", "\"\""},
		{"as long as the cut", cap, "\"" + cap + "\""},
		{"one byte longer", cap + "b", "\"" + cap + "\"\u2026 (65 bytes)"},
		{"control bytes", std::string(200000, '\x01'), "\"" + controls + "\"\u2026 (200000 bytes)"},
		{"a character across the cut", cap.substr(2) + "\u20acb", "\"" + cap.substr(2) + "\"\u2026 (66 bytes)"},
		{"a character that ends at the cut", cap.substr(2) + "\u00e9b", "\"" + cap.substr(2) + "\u00e9\"\u2026 (65 bytes)"},
		{"a four-byte character whose last byte is past the cut", cap.substr(3) + "\U0001F600b", "\"" + cap.substr(3) + "\"\u2026 (66 bytes)"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(host::QuoteText(c.text), c.quoted);
	}

	// The same cut form appears when a long string value is printed and inside error messages that
	// quote a long default.
	const std::string longText(1000, 'x');
	const std::string cut = "\"" + std::string(host::QUOTED_TEXT_MAX_BYTES, 'x') + "\"\u2026 (1000 bytes)";
	EXPECT_EQ(host::FormatValue(GeData(String(longText))), cut);
	host::DescriptionParameter p{7, DA_LONG, 0, "Count", longText};
	GeData value;
	EXPECT_EQ(host::ValueFromDefaultText(p, value).message(), "parameter 7: default " + cut + " does not fit its type");
	// The line break is counted in the size, so 1000 "x"s plus "\n" report as 1001 bytes.
	EXPECT_EQ(host::CheckObjectName(longText + "\n").message(),
		"an object name cannot hold a line break: \"" + std::string(host::QUOTED_TEXT_MAX_BYTES, 'x') + "\"\u2026 (1001 bytes)");
}
