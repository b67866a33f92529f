// Documents and their nodes. All are host objects, reached only through pointers.
#pragma once
#include "sdk/types.h"

class BaseContainer;

class GeListNode
{
public:
	GeListNode() = delete;
};

class BaseList2D : public GeListNode
{
public:
	// The node's own, writable parameter container.
	BaseContainer* GetDataInstance();
};

class BaseTag : public BaseList2D
{
};
class BaseObject : public BaseList2D
{
};
class BaseDocument : public BaseList2D
{
};

BaseDocument* GetActiveDocument();
