// Seam: documents and their nodes.
#pragma once
#include "sdk/types.h"

class BaseContainer;
class BaseDocument;
class BaseList2D;

class DocumentService
{
public:
	virtual ~DocumentService() = default;
	virtual BaseDocument* GetActiveDocument() = 0;
	// The node's own, writable parameter container.
	virtual BaseContainer* GetDataInstance(BaseList2D* node) = 0;
};
