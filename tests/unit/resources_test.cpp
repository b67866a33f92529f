// The resource service: string tables, descriptions and icons read from res/ beside a module file.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/resources/resources.h"
#include "sdk/gedata.h"
#include "support/host_test.h"

namespace fs = std::filesystem;

namespace
{
// Parent folders are made first, so a test can write res/strings/a.str before strings/ exists. The
// stream is a temporary, so the bytes are flushed and the file closed at the end of the statement,
// before any later Load reads it.
void WriteFile(const fs::path& p, const std::string& bytes)
{
	fs::create_directories(p.parent_path());
	std::ofstream(p, std::ios::binary) << bytes;
}

// Reads the whole file as raw bytes, embedded NULs included; UnreadableIconsGiveNull uses it to
// cut a real icon in half.
std::string ReadFile(const fs::path& p)
{
	std::ifstream in(p, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A TIFF of w x h RGB pixels, all of one colour.
void WriteTiff(const fs::path& p, uint32_t w, uint32_t h)
{
	fs::create_directories(p.parent_path());
	// ASSERT_NE in a void helper returns only from WriteTiff, not from the calling test, so the
	// test goes on and fails later when the icon cannot be loaded.
	TIFF* t = TIFFOpen(p.c_str(), "w");
	ASSERT_NE(t, nullptr);
	TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
	TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
	TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
	TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
	TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
	TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
	// LZW compression with 16-row strips makes the file a real encoded TIFF rather than raw pixel
	// bytes, so loading exercises libtiff's decoding.
	TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
	TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
	// Each row holds w pixels of 3 one-byte samples. Only the first sample of each pixel is set to
	// 200, so every pixel is (200, 0, 0) and a loaded bitmap's rgba[0] can be checked against 200.
	std::vector<uint8_t> row(w * 3, 0);
	for (uint32_t x = 0; x < w; ++x)
		row[x * 3] = 200;
	for (uint32_t y = 0; y < h; ++y)
		TIFFWriteScanline(t, row.data(), y, 0);
	TIFFClose(t);
}

// Each test gets a new temporary folder with the module path mod/m.xdl64 and an empty mod/res
// beside it. No file is ever written at _module itself; only the res folder next to it is filled.
class ResourcesTest : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		_dir = NewTempDir();
		_module = (_dir / "mod" / "m.xdl64").string();
		fs::create_directories(_dir / "mod" / "res");
	}
	void TearDown() override
	{
		// Every handle that Load returned is freed here, before the base fixture's TearDown. A
		// test that frees a handle itself clears _handles first
		// (HandlesAndBitmapsAreCheckedBeforeUse), so that handle is not freed a second time.
		for (void* h : _handles)
			Service().Free(h);
		HostTest::TearDown();
	}

	ResourceService& Service() { return host::GetResourceService(); }
	fs::path Res() const { return _dir / "mod" / "res"; }
	// Only non-null handles are recorded, so TearDown never calls Free on a failed load.
	void* Load()
	{
		void* h = Service().Load(_module.c_str());
		if (h)
			_handles.push_back(h);
		return h;
	}

	fs::path _dir;
	std::string _module;
	std::vector<void*> _handles;
};

TEST_F(ResourcesTest, TheModuleResourcesHoldItsNamesDescriptionAndIcon)
{
	// This test loads the real module from the source tree and bypasses Load, so it frees the
	// handle itself at the end.
	const std::string beside = std::string(TARVO_SOURCE_DIR) + "/tarvo.xdl64";
	void* h = Service().Load(beside.c_str());
	ASSERT_NE(h, nullptr) << host::LastResourceError();
	const std::pair<Int32, const char*> strings[] = {
		{10000, "Tarvo"}, {6942071, "Spline Visualisation"}, {6942072, "Spline Visualisation GUI"}};
	for (const auto& [id, text] : strings)
	{
		String s;
		EXPECT_TRUE(Service().GetString(h, id, s)) << id;
		EXPECT_EQ(s.GetStdString(), text);
	}
	const host::Description* d = host::FindDescription(h, "Ttarvo");
	ASSERT_NE(d, nullptr);
	ASSERT_EQ(d->params.size(), 1u);
	EXPECT_EQ(d->params[0].id, 1063225);
	EXPECT_EQ(d->params[0].type, 6942070);

	// The icon name is looked up relative to the module's res folder. A 32 x 32 icon at pixel
	// ratio 1.0 holds four bytes per pixel, so 32 * 32 * 4 = 4096 rgba bytes.
	BaseBitmap* icon = Service().LoadBitmap(h, "lookatcamera.tif", 1.0);
	ASSERT_NE(icon, nullptr) << host::LastResourceError();
	EXPECT_EQ(icon->width, 32);
	EXPECT_EQ(icon->height, 32);
	EXPECT_EQ(icon->pixelRatio, 1.0);
	EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);
	Service().FreeBitmap(icon);
	Service().Free(h);
}

TEST_F(ResourcesTest, ReadsEveryFieldAndEscape)
{
	WriteFile(Res() / "strings" / "a.str", "# names\n\n1 \"say \\\"hi\\\"\\\\ \\n\\t\"  # trailing comment\n2 \"\"\n");
	// 2147483647 is the largest signed 32-bit id and is accepted; 2147483648 is rejected among the
	// broken cases. A # inside quotes is kept as text.
	WriteFile(Res() / "strings" / "b.str", "2147483647 \"max # not a comment\"\n");
	WriteFile(Res() / "description" / "d.desc",
		"description First\n"
		"  parameter 5 default \"1.5\" type REAL name \"Five\" gui 1000480\n"
		"  parameter 6 type 6942070\n"
		"end\n"
		"description Second\n"
		"end\n");
	void* h = Load();
	ASSERT_NE(h, nullptr) << host::LastResourceError();
	// A successful load leaves the last resource error empty.
	EXPECT_EQ(host::LastResourceError(), "");
	String s;
	ASSERT_TRUE(Service().GetString(h, 1, s));
	EXPECT_EQ(s.GetStdString(), "say \"hi\"\\ \n\t");
	ASSERT_TRUE(Service().GetString(h, 2, s));
	EXPECT_EQ(s.GetStdString(), "");
	ASSERT_TRUE(Service().GetString(h, 2147483647, s));
	EXPECT_EQ(s.GetStdString(), "max # not a comment");
	EXPECT_FALSE(Service().GetString(h, 3, s));

	const host::Description* first = host::FindDescription(h, "First");
	ASSERT_NE(first, nullptr);
	ASSERT_EQ(first->params.size(), 2u);
	EXPECT_EQ(first->params[0].id, 5);
	// The named type REAL maps to DA_REAL, and 'gui' sets customGui. The second parameter has no
	// 'gui' field, so its customGui stays 0, while its numeric type 6942070 is kept as given.
	EXPECT_EQ(first->params[0].type, DA_REAL);
	EXPECT_EQ(first->params[0].customGui, 1000480);
	EXPECT_EQ(first->params[0].name, "Five");
	EXPECT_EQ(first->params[0].defaultText, "1.5");
	EXPECT_EQ(first->params[1].type, 6942070);
	EXPECT_EQ(first->params[1].customGui, 0);
	ASSERT_NE(host::FindDescription(h, "Second"), nullptr);
	EXPECT_TRUE(host::FindDescription(h, "Second")->params.empty());
	// A description name that appears in no file gives null rather than an empty description.
	EXPECT_EQ(host::FindDescription(h, "Third"), nullptr);
}

struct BrokenFile
{
	const char* file; // under res/
	std::string text;
	const char* where; // expected "file:line" suffix of the reported location
	// A fragment that must appear somewhere in the error message.
	const char* what;
};

class BrokenResourceTest : public ResourcesTest, public ::testing::WithParamInterface<BrokenFile>
{
};

TEST_P(BrokenResourceTest, IsRejectedWithFileAndLine)
{
	const BrokenFile& c = GetParam();
	WriteFile(Res() / c.file, c.text);
	// The console is cleared first, so the matching console line can only come from this Load.
	host::ClearConsole();
	EXPECT_EQ(Load(), nullptr);
	const std::string error = host::LastResourceError();
	const std::string where = (Res() / c.where).string() + ": ";
	// rfind(where, 0) == 0 is a starts-with test: the message must begin with the absolute path
	// under res, then ":line: ".
	EXPECT_EQ(error.rfind(where, 0), 0u) << error;
	EXPECT_NE(error.find(c.what), std::string::npos) << error;
	// The message must be a single line, so it fits one console line exactly.
	EXPECT_EQ(error.find('\n'), std::string::npos);
	bool onConsole = false;
	for (const auto& line : host::GetConsoleLines())
		onConsole = onConsole || line.text == error;
	EXPECT_TRUE(onConsole) << "the error reaches the console";
}

INSTANTIATE_TEST_SUITE_P(Strings, BrokenResourceTest, ::testing::Values(
	BrokenFile{"strings/s.str", "10000 Tarvo\n", "strings/s.str:1", "expected a quoted text"},
	BrokenFile{"strings/s.str", "# c\n10000 \"a\"\n10000 \"b\"\n", "strings/s.str:3", "defined twice"},
	BrokenFile{"strings/s.str", "\n\ntext \"a\"\n", "strings/s.str:3", "expected a string id"},
	BrokenFile{"strings/s.str", "\"two\\nlines\" \"a\"\n", "strings/s.str:1", "found 'two?lines'"},
	BrokenFile{"strings/s.str", "-1 \"a\"\n", "strings/s.str:1", "expected a string id"},
	BrokenFile{"strings/s.str", "2147483648 \"a\"\n", "strings/s.str:1", "expected a string id"},
	BrokenFile{"strings/s.str", "1 \"open\n", "strings/s.str:1", "unterminated"},
	BrokenFile{"strings/s.str", "1 \"a\" b\n", "strings/s.str:1", "unexpected 'b'"},
	BrokenFile{"strings/s.str", "1 \"a\\q\"\n", "strings/s.str:1", "unknown escape"},
	BrokenFile{"strings/s.str", "1 \"a\"b\n", "strings/s.str:1", "after a closing quote"},
	BrokenFile{"strings/s.str", std::string("1 \"a\0b\"\n", 8), "strings/s.str:1", "NUL"}));

INSTANTIATE_TEST_SUITE_P(Descriptions, BrokenResourceTest, ::testing::Values(
	BrokenFile{"description/d.desc", "parameter 1 type LONG\n", "description/d.desc:1", "outside a description"},
	BrokenFile{"description/d.desc", "\ndescription T\nparameter 1 type LONG\n", "description/d.desc:2", "has no 'end'"},
	BrokenFile{"description/d.desc", "description T\nparameter 1 type FLOATY\nend\n", "description/d.desc:2", "unknown type 'FLOATY'"},
	BrokenFile{"description/d.desc", "description T\nparameter 1 type 999\nend\n", "description/d.desc:2", "unknown type '999'"},
	BrokenFile{"description/d.desc", "description T\nparameter 1 name \"x\"\nend\n", "description/d.desc:2", "has no type"},
	BrokenFile{"description/d.desc", "description T\nparameter 1 type LONG\nparameter 1 type REAL\nend\n", "description/d.desc:3", "declared twice"},
	BrokenFile{"description/d.desc", "description T\nparameter 1 type LONG type REAL\nend\n", "description/d.desc:2", "given twice"},
	BrokenFile{"description/d.desc", "description T\nparameter 1 type LONG gui\nend\n", "description/d.desc:2", "needs a value"},
	BrokenFile{"description/d.desc", "description T\nparameter 1 type LONG colour red\nend\n", "description/d.desc:2", "unknown parameter field"},
	BrokenFile{"description/d.desc", "description T\nparameter 1 type LONG name plain\nend\n", "description/d.desc:2", "quoted text after 'name'"},
	BrokenFile{"description/d.desc", "end\n", "description/d.desc:1", "'end' without"},
	BrokenFile{"description/d.desc", "description T\ndescription U\nend\n", "description/d.desc:2", "missing 'end'"},
	BrokenFile{"description/d.desc", "description T\nend\ndescription T\nend\n", "description/d.desc:3", "defined twice"},
	BrokenFile{"description/d.desc", "describe T\n", "description/d.desc:1", "expected 'description'"}));

TEST_F(ResourcesTest, AnIdDefinedInTwoFilesNamesTheSecond)
{
	WriteFile(Res() / "strings" / "a.str", "7 \"a\"\n");
	WriteFile(Res() / "strings" / "b.str", "\n7 \"b\"\n");
	EXPECT_EQ(Load(), nullptr);
	EXPECT_EQ(host::LastResourceError(), (Res() / "strings" / "b.str").string() + ":2: string id 7 defined twice");
}

TEST_F(ResourcesTest, ADescriptionNamedInTwoFilesNamesTheSecondWhileIdsBelongToTheirDescription)
{
	// One parameter id in several descriptions is fine; one description name in two files is not.
	WriteFile(Res() / "description" / "a.desc", "description T\nparameter 1 type LONG\nend\ndescription U\nparameter 1 type REAL\nend\n");
	WriteFile(Res() / "description" / "b.desc", "description V\nparameter 1 type LONG\nend\n\ndescription U\nend\n");
	EXPECT_EQ(Load(), nullptr);
	EXPECT_EQ(host::LastResourceError(), (Res() / "description" / "b.desc").string() + ":5: description 'U' defined twice");
	// With b.desc gone, a.desc loads alone, and T and U each keep their own parameter with id 1.
	fs::remove(Res() / "description" / "b.desc");
	void* h = Load();
	ASSERT_NE(h, nullptr) << host::LastResourceError();
	for (const char* name : {"T", "U"})
	{
		const host::Description* d = host::FindDescription(h, name);
		ASSERT_NE(d, nullptr) << name;
		ASSERT_EQ(d->params.size(), 1u);
		EXPECT_EQ(d->params[0].id, 1);
	}
}

TEST_F(ResourcesTest, MissingFolderAndOversizedFileAreErrors)
{
	fs::remove_all(Res());
	EXPECT_EQ(Load(), nullptr);
	EXPECT_NE(host::LastResourceError().find("no resource folder"), std::string::npos);
	// A null module path gives a null handle instead of a dereference.
	EXPECT_EQ(Service().Load(nullptr), nullptr);

	fs::create_directories(Res());
	// The file is 1048577 bytes, one more than 1 << 20. Every byte is '#', so its contents would
	// all be comment and only the size can reject it.
	WriteFile(Res() / "strings" / "big.str", std::string((1u << 20) + 1, '#'));
	EXPECT_EQ(Load(), nullptr);
	EXPECT_NE(host::LastResourceError().find("big.str: larger than"), std::string::npos) << host::LastResourceError();

	// An empty folder is a module without strings, not an error.
	fs::remove(Res() / "strings" / "big.str");
	// The strings folder is still there, now empty; it loads as a module without strings.
	EXPECT_NE(Load(), nullptr);
}

TEST_F(ResourcesTest, TextFilesLinkedFromOutsideAreRefused)
{
	WriteFile(_dir / "outside.str", "1 \"secret\"\n");
	fs::create_directories(Res() / "strings");
	// A single file linked to a target outside res is refused.
	fs::create_symlink(_dir / "outside.str", Res() / "strings" / "x.str");
	EXPECT_EQ(Load(), nullptr);
	EXPECT_NE(host::LastResourceError().find("leads outside the resource folder"), std::string::npos);

	// The whole folder as a link to the outside is refused too.
	fs::remove_all(Res() / "strings");
	fs::create_directories(_dir / "elsewhere");
	WriteFile(_dir / "elsewhere" / "y.str", "1 \"secret\"\n");
	// Here the strings folder itself is a link to a folder outside res, and it is refused as well.
	fs::create_directory_symlink(_dir / "elsewhere", Res() / "strings");
	EXPECT_EQ(Load(), nullptr);
	EXPECT_NE(host::LastResourceError().find("leads outside the resource folder"), std::string::npos);

	// A link that stays inside is fine.
	fs::remove(Res() / "strings");
	WriteFile(Res() / "real" / "z.str", "1 \"inside\"\n");
	fs::create_directories(Res() / "strings");
	// This link resolves to a file inside res, so it is accepted and its text is read.
	fs::create_symlink(Res() / "real" / "z.str", Res() / "strings" / "z.str");
	void* h = Load();
	ASSERT_NE(h, nullptr) << host::LastResourceError();
	String s;
	EXPECT_TRUE(Service().GetString(h, 1, s));
	EXPECT_EQ(s.GetStdString(), "inside");
}

TEST_F(ResourcesTest, IconNamesNeverReachOutsideTheFolder)
{
	WriteTiff(_dir / "outside.tif", 4, 4);
	WriteTiff(Res() / "icons" / "in.tif", 4, 4);
	fs::create_symlink(_dir / "outside.tif", Res() / "link_out.tif");
	fs::create_symlink(Res() / "icons" / "in.tif", Res() / "link_in.tif");
	void* h = Load();
	ASSERT_NE(h, nullptr);
	const std::string absolute = (_dir / "outside.tif").string();
	// Refused names, in order: an absolute path, two relative paths that climb out with .., a link
	// that resolves outside res, the empty name, a folder, and a missing file. Each refusal also
	// sets an error message.
	for (const char* name : {absolute.c_str(), "../outside.tif", "icons/../../outside.tif", "link_out.tif", "", "icons", "missing.tif"})
	{
		EXPECT_EQ(Service().LoadBitmap(h, name, 1.0), nullptr) << name;
		EXPECT_FALSE(host::LastResourceError().empty()) << name;
	}
	EXPECT_EQ(Service().LoadBitmap(h, nullptr, 1.0), nullptr);
	// Accepted names include a link that stays inside res and a leading ./ segment. The requested
	// ratio 2.0 is kept on the bitmap, and rgba[0] is WriteTiff's red value 200.
	for (const char* name : {"icons/in.tif", "link_in.tif", "./icons/in.tif"})
	{
		BaseBitmap* b = Service().LoadBitmap(h, name, 2.0);
		ASSERT_NE(b, nullptr) << name << ": " << host::LastResourceError();
		EXPECT_EQ(b->pixelRatio, 2.0);
		EXPECT_EQ(b->rgba[0], 200);
		Service().FreeBitmap(b);
	}
}

TEST_F(ResourcesTest, UnreadableIconsGiveNull)
{
	// The explicit length 36 keeps the NUL after the "II*" header bytes.
	WriteFile(Res() / "garbage.tif", std::string("II*\0garbage that is not a directory", 36));
	WriteFile(Res() / "empty.tif", "");
	// A width of 1025 is refused, while 1024 x 2 in edge.tif loads, so 1024 is an accepted width.
	WriteTiff(Res() / "wide.tif", 1025, 1);
	WriteTiff(Res() / "edge.tif", 1024, 2);
	std::string truncated = ReadFile(fs::path(TARVO_SOURCE_DIR) / "res" / "lookatcamera.tif");
	truncated.resize(truncated.size() / 2);
	WriteFile(Res() / "truncated.tif", truncated);
	void* h = Load();
	ASSERT_NE(h, nullptr);
	// An unchanged live count after the loop shows that failed loads leave no bitmap allocated.
	// Each failure also names its file in the error and writes exactly one console line.
	const int64_t before = host::LiveBitmapCount();
	for (const char* name : {"garbage.tif", "empty.tif", "wide.tif", "truncated.tif"})
	{
		host::ClearConsole();
		EXPECT_EQ(Service().LoadBitmap(h, name, 1.0), nullptr) << name;
		const std::string error = host::LastResourceError();
		EXPECT_NE(error.find(name), std::string::npos) << error;
		EXPECT_EQ(host::GetConsoleLines().size(), 1u) << name;
	}
	EXPECT_EQ(host::LiveBitmapCount(), before);
	BaseBitmap* b = Service().LoadBitmap(h, "edge.tif", 1.0);
	ASSERT_NE(b, nullptr) << host::LastResourceError();
	EXPECT_EQ(host::LastResourceError(), "");
	Service().FreeBitmap(b);
}

TEST_F(ResourcesTest, HandlesAndBitmapsAreCheckedBeforeUse)
{
	void* h = Load();
	ASSERT_NE(h, nullptr);
	Service().Free(h);
	// The handle is already freed, so _handles is cleared to keep TearDown from freeing it again.
	_handles.clear();
	String s;
	EXPECT_FALSE(Service().GetString(h, 1, s));
	EXPECT_EQ(host::FindDescription(h, "Ttarvo"), nullptr);
	EXPECT_EQ(Service().LoadBitmap(h, "x.tif", 1.0), nullptr);
	Service().Free(h); // a second free does nothing

	const int64_t before = host::LiveBitmapCount();
	// A bitmap on the stack that the service did not allocate; FreeBitmap leaves it alone.
	BaseBitmap original;
	original.width = 1;
	original.height = 1;
	original.rgba = {1, 2, 3, 4};
	BaseBitmap* copy = host::CopyBitmap(&original);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->rgba, original.rgba);
	EXPECT_EQ(host::LiveBitmapCount(), before + 1);
	Service().FreeBitmap(&original); // not the service's: left alone
	Service().FreeBitmap(copy);
	// The second free of the same copy is ignored: the live count goes up by one on the copy and
	// down by only one in total.
	Service().FreeBitmap(copy);
	EXPECT_EQ(host::LiveBitmapCount(), before);
	EXPECT_EQ(host::CopyBitmap(nullptr), nullptr);
}
} // namespace
