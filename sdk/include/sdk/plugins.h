// Plug-in base classes, their host defaults, and registration.
#pragma once
#include "sdk/gedata.h"
#include "sdk/string.h"
#include "sdk/types.h"
#include "sdk/services/plugin_service.h"

class AliasTrans;
class BaseBitmap;
class BasePlugin; // a registered plug-in record (host object)
class CDialog;
class GeListNode;
class HyperFile;
struct CustomProperty;

class BaseData
{
public:
	virtual ~BaseData() = default;
};

class NodeData : public BaseData
{
public:
	virtual Bool Init(GeListNode* node) { (void)node; return true; }
	virtual void Free(GeListNode* node) { (void)node; }
	virtual Bool Read(GeListNode* node, HyperFile* hf, Int32 level) { (void)node; (void)hf; (void)level; return true; }
	virtual Bool Write(const GeListNode* node, HyperFile* hf) const { (void)node; (void)hf; return true; }
	virtual Bool CopyTo(NodeData* dest, const GeListNode* snode, GeListNode* dnode, Int32 flags, AliasTrans* trn) const
	{ (void)dest; (void)snode; (void)dnode; (void)flags; (void)trn; return true; }
	// The host default answers true.
	virtual Bool Message(GeListNode* node, Int32 type, void* data) { (void)node; (void)type; (void)data; return true; }
};

class TagData : public NodeData
{
public:
	virtual Bool Draw(GeListNode* tag, GeListNode* op, void* bd, void* bh) { (void)tag; (void)op; (void)bd; (void)bh; return true; }
	virtual Int32 Execute(GeListNode* tag, GeListNode* doc, GeListNode* op, void* bt, Int32 priority, Int32 flags)
	{ (void)tag; (void)doc; (void)op; (void)bt; (void)priority; (void)flags; return 0; }
};

enum : Int32
{
	TAG_VISIBLE = 1,
	TAG_MULTIPLE = 2,
	TAG_EXPRESSION = 8,
};

enum : Int32
{
	CUSTOMDATATYPE_INFO_HASSUBDESCRIPTION = 1,
	CUSTOMDATATYPE_INFO_TOGGLEDISPLAY = 4,
	CUSTOMDATATYPE_INFO_LOADSAVE = 128,
};

// Description settings ids.
enum : Int32
{
	DESC_ANIMATE = 10,
	DESC_DEFAULT = 16,
	DESC_CUSTOMGUI = 21,
};
enum : Int32
{
	DESC_ANIMATE_OFF = 0,
	DESC_ANIMATE_ON = 1,
};

// The class through which the host handles values of one custom data type.
class CustomDataTypeClass : public BaseData
{
public:
	virtual Int32 GetId() { return 0; }
	virtual CustomDataType* AllocData() { return nullptr; }
	virtual void FreeData(CustomDataType* data) { (void)data; }
	virtual Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans) { (void)src; (void)dst; (void)aliastrans; return false; }
	virtual Int32 Compare(const CustomDataType* d1, const CustomDataType* d2) { (void)d1; (void)d2; return 0; }
	virtual Bool WriteData(const CustomDataType* data, HyperFile* hf) { (void)data; (void)hf; return true; }
	virtual Bool ReadData(CustomDataType* data, HyperFile* hf, Int32 level) { (void)data; (void)hf; (void)level; return true; }
	virtual const Char* GetResourceSym() { return ""; }
	virtual void GetDefaultProperties(BaseContainer& data) { (void)data; }
	// The host default: no interpolation between animation keys; res is left alone.
	virtual Bool InterpolateKeys(GeData& res, const GeData& data1, const GeData& data2, Float mix, Int32 flags)
	{ (void)res; (void)data1; (void)data2; (void)mix; (void)flags; return false; }
	virtual Int32 GetDataID() { return GetId(); }
	virtual Int32 GetValueID() { return GetId(); }
	virtual CustomProperty* GetProperties() { return nullptr; }
};

// The plug-in object of a custom GUI: creates and frees one GUI dialog per shown parameter.
class CustomGuiData : public BaseData
{
public:
	virtual Int32 GetId() { return 0; }
	virtual CDialog* Alloc(const BaseContainer& settings) { (void)settings; return nullptr; }
	virtual void Free(CDialog* dlg, void* userdata) { (void)dlg; (void)userdata; }
	virtual const Char* GetResourceSym() { return ""; }
	virtual CustomProperty* GetProperties() { return nullptr; }
	virtual Int32 GetResourceDataType(Int32*& table) { table = nullptr; return 0; }
	// This object's registered plug-in record.
	BasePlugin* GetPlugin() const;
};

// The 264-byte function library table of a custom GUI: version, size, 32 entries.
struct CustomGuiLib
{
	Int32 version;
	Int32 size;
	void* entries[32];
};
static_assert(sizeof(CustomGuiLib) == 264, "library table is 264 bytes");

Bool RegisterTagPlugin(Int32 id, const String& name, Int32 info, DataAllocator alloc, const String& description, BaseBitmap* icon, Int32 disklevel);
Bool RegisterCustomDataTypePlugin(const String& name, Int32 info, CustomDataTypeClass* cls, Int32 disklevel);
Bool RegisterCustomGuiPlugin(const String& name, Int32 info, CustomGuiData* gui);
// Sets entries 1 to 12 of a library table to the SDK's base custom-GUI functions, which forward to
// the iCustomGui dialog behind a CDialog.
void FillBaseCustomGui(CustomGuiLib& table);
// Writes version and size into the table's first two words and registers it under id.
Bool InstallLibrary(Int32 id, void* table, Int32 version, Int32 size);
// The default settings container of a custom data type (empty for an unknown type).
BaseContainer GetCustomDataTypeDefault(Int32 type);
