// The set-up the tests of the in-process host share: one reset that puts the host back to where a
// fresh process starts, leak checks on the host's live counts, and temporary folders that go away
// with the test that made them.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace testsupport
{
// Puts the host back to a fresh start: a loaded module unloaded, the host table bound with both
// libraries present, no fault injection and no refused registrations, no attribute view and no
// dialog open, a new empty document, no plug-ins registered, and an empty console echoing nowhere.
void ResetHost();

// What the host has live, counted for leak checks.
enum class Live
{
	Blocks,    // on the host allocator
	Dialogs,   // dialog handles
	UserAreas, // user area handles
	Gradients, // gradient objects
	Curves,    // spline curves
};
int64_t CountLive(Live what);

// A new empty folder under the system's temporary folder, removed with all it holds when this
// object goes.
class TempDir
{
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;
	const std::filesystem::path& Path() const { return _path; }

private:
	std::filesystem::path _path;
};

// A test on a freshly reset host, reset again when it ends. A fixture that adds its own set-up
// calls HostTest::SetUp first; one that frees its own objects does so before HostTest::TearDown
// when they need the host as the test left it.
class HostTest : public ::testing::Test
{
protected:
	using Live = testsupport::Live;

	void SetUp() override;
	void TearDown() override;

	// What CountLive(what) answered right after the reset that began the test.
	int64_t AtStart(Live what) const;
	// A leak check: when the test ends, once the host is reset again, each of these counts must be
	// back at its AtStart.
	void ExpectNoLeak(std::initializer_list<Live> what);

	// A new TempDir that lasts until the test ends.
	std::filesystem::path NewTempDir();

private:
	static constexpr int kLiveKinds = static_cast<int>(Live::Curves) + 1;
	int64_t _atStart[kLiveKinds] = {};
	bool _checked[kLiveKinds] = {};
	std::vector<std::unique_ptr<TempDir>> _tempDirs;
};
} // namespace testsupport
