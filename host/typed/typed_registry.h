// The typed registry: resolves declarations of typed data types by id to the definitions that the
// attached module records carry, running each definition's init callback once, and finds data
// types by id (the built-in ones first). Thread-safe: modules may resolve from any thread.
#pragma once
#include <cstdint>
#include "sdk/datatype.h"
#include "sdk/entity.h"

namespace host
{
// Records whose definitions the registry knows. The loader attaches the loaded module's record
// before action 1 and detaches it before dlclose; detaching forgets what was resolved of it.
void AttachModuleRecord(const voduv::ModuleRecord* record);
void DetachModuleRecord(const voduv::ModuleRecord* record);

// The declaration initialiser the loader stores into module records: finds the definition of id,
// resolves it (its init callback runs once, however many threads ask at the same time) and stores
// the data type into *cache. Answers 1 when resolved, 0 when no definition answers to id or its
// init callback failed (the cache is then left empty). An init callback that throws has failed: its
// throw is one console line, and it is not run again.
Int32 ResolveTypedDeclaration(const void** cache, const voduv::Id* id);

// The data type registered under id: a built-in type, else the definition of an attached record,
// resolved on the way. Null when none answers to id.
const voduv::DataTypeImpl* FindTypedDataType(const voduv::Id& id);

// The definition of id in the attached records, null when there is none; nothing is resolved.
const voduv::DataTypeDefinition* FindTypedDefinition(const voduv::Id& id);

// Init callbacks run since the process started.
int64_t TypedInitCallbackRuns();
} // namespace host
