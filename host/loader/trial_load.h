// A module's first load, in a child process of its own.
//
// The header check (elf_check.h) refuses what the system loader would trust blindly in the headers,
// but not everything a damaged file does shows there: a loadable segment whose type or file offset
// changed maps the wrong bytes as code, a read-only-after-relocation range that grows inside its
// segment makes the module's data read-only, file bytes that reach into the zero-filled part leave
// garbage where the module keeps whether its teardown already ran. The process that loads such a
// module crashes: in dlopen, in the module's start, at dlclose, or at exit, when exit handlers the
// skipped teardown left behind call into the unmapped module. So, as audio hosts scan plug-ins out
// of process, the host first lets a forked child live the module's whole life (load, start, unload,
// process exit) and loads the module itself only when the child ended normally.
//
// The child's standard output and error go to /dev/null: what the module prints, and a system
// loader's own complaint, would otherwise be lines of the host's. Under a sanitizer, the sanitizer's
// handler turns a crash in the child into an exit code, so the refusal names that code instead of
// the signal; the child does not check for leaks (what it inherited from its parent is not its own).
// A process that watches its own exit sees the child's too: a libFuzzer target loads its module in
// LLVMFuzzerInitialize, since libFuzzer takes an exit during an input for a finding.
#pragma once
#include <functional>
#include "host/core/status.h"

namespace host
{
// Runs life in a forked child, which then leaves through exit(0), running the exit handlers. Ok when
// the child ended that way (whatever life found: the host's own load then says it again); else one
// line saying how it ended, e.g. "its loading ended with signal SIGSEGV (Segmentation fault)". Also
// Ok when no child can be made.
Status TrialLoad(const std::function<void()>& life);
} // namespace host
