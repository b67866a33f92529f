// The host's scene-file streams as a plug-in sees them: a HyperFile pointer is good only while its
// stream exists, however recently it was used, and streams opened inside another one's hook leave
// the outer one working.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/documents/hyperfile_stream.h"
#include "sdk/hyperfile.h"
#include "test_plugins.h"
#include "fixtures.h"

namespace
{
using namespace testplugins;

class HyperFileStreams : public testsupport::TestPluginsTest
{
};

TEST_F(HyperFileStreams, AStreamKeptPastItsHookIsRefusedEvenRightAfterItsLastUse)
{
	HyperFile* kept = nullptr;
	ProbeWrite = [&](const ProbeValue*, HyperFile* hf) {
		kept = hf;
		return hf->WriteFloat64(1.5);
	};
	std::vector<uint8_t> record;
	ASSERT_EQ(host::WriteCustomRecord(GeData(ID_PROBE, DEFAULTVALUE), record).message(), "");
	ASSERT_NE(kept, nullptr);
	const std::vector<uint8_t> written = record;

	Float64 f = 0.0;
	EXPECT_FALSE(kept->WriteFloat64(2.5));
	EXPECT_FALSE(kept->ReadFloat64(&f));
	EXPECT_EQ(record, written);

	// The same after a read.
	kept = nullptr;
	ProbeRead = [&](ProbeValue*, HyperFile* hf, Int32) {
		kept = hf;
		Float64 v = 0.0;
		return hf->ReadFloat64(&v) && v == 1.5;
	};
	GeData out;
	ASSERT_EQ(host::ReadCustomRecord(ID_PROBE, record.data(), record.size(), 1, out).message(), "");
	ASSERT_NE(kept, nullptr);
	EXPECT_FALSE(kept->ReadFloat64(&f));
}

TEST_F(HyperFileStreams, AStreamOpenedInsideAHookLeavesTheOuterStreamWorking)
{
	std::vector<uint8_t> inner;
	HyperFile* innerStream = nullptr;
	int calls = 0;
	ProbeWrite = [&](const ProbeValue*, HyperFile* hf) {
		if (++calls == 2)
		{
			innerStream = hf;
			return hf->WriteInt32(7);
		}
		// A record of another value written while this one is being written.
		return hf->WriteInt32(1) && host::WriteCustomRecord(GeData(ID_PROBE, DEFAULTVALUE), inner).ok() &&
			hf->WriteInt32(2) && !innerStream->WriteInt32(8);
	};
	std::vector<uint8_t> outer;
	ASSERT_EQ(host::WriteCustomRecord(GeData(ID_PROBE, DEFAULTVALUE), outer).message(), "");
	EXPECT_EQ(host::DescribeRecord(outer, 10), "1 2");
	EXPECT_EQ(host::DescribeRecord(inner, 10), "7");
}
} // namespace
