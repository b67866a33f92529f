// Documents and nodes are host objects; the SDK reaches them only through the host.
#include "sdk/document.h"
#include "sdk/host_table.h"

BaseContainer* BaseList2D::GetDataInstance()
{
	const HostTable* host = sdk::Host();
	return (host && host->documents) ? host->documents->GetDataInstance(this) : nullptr;
}

BaseDocument* GetActiveDocument()
{
	const HostTable* host = sdk::Host();
	return (host && host->documents) ? host->documents->GetActiveDocument() : nullptr;
}
