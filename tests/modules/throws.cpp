// A module whose hooks throw, to show that no exception crosses into the host: a tag whose Init
// throws, a tag whose Message throws, a data type whose CopyData throws and a custom GUI whose user
// area's DrawMsg throws. Everything else works, so the host can be seen answering after each throw,
// and everything it allocates comes from the host allocator, so a leak on a failed path shows.
// Its descriptions are in tests/modules/res: a test puts that folder beside a copy of the module file.
#include <stdexcept>
#include "sdk/console.h"
#include "sdk/dialog.h"
#include "sdk/entry.h"
#include "sdk/hyperfile.h"
#include "sdk/memory.h"
#include "sdk/plugins.h"
#include "sdk/resource.h"

namespace
{
// Keep in step with tests/modules/res/description/Tthrows.desc, the sessions in tests/modules/sessions
// and the tests that drive the module.
constexpr Int32 ID_TAG_THROWS_IN_MESSAGE = 1990001; // parameter 1000 holds a THROWING_TYPE value
constexpr Int32 ID_TAG_THROWS_IN_INIT = 1990002;
constexpr Int32 THROWING_TYPE = 1990003;
constexpr Int32 THROWING_GUI = 1990004;
constexpr Int32 USER_AREA_ID = 1000;

struct Value
{
	Float64 number = 0.0;
};

Value* FromCustom(CustomDataType* p) { return reinterpret_cast<Value*>(p); }
const Value* FromCustom(const CustomDataType* p) { return reinterpret_cast<const Value*>(p); }

class ThrowsInMessage : public TagData
{
public:
	static NodeData* Alloc() { return NewObjClear(ThrowsInMessage); }
	Bool Message(GeListNode*, Int32, void*) override { throw std::runtime_error("Message throws on purpose"); }
};

class ThrowsInInit : public TagData
{
public:
	static NodeData* Alloc() { return NewObjClear(ThrowsInInit); }
	Bool Init(GeListNode*) override { throw std::runtime_error("Init throws on purpose"); }
};

class ThrowingTypeClass : public CustomDataTypeClass
{
public:
	Int32 GetId() override { return THROWING_TYPE; }
	CustomDataType* AllocData() override { return reinterpret_cast<CustomDataType*>(NewObjClear(Value)); }
	void FreeData(CustomDataType* data) override
	{
		Value* v = FromCustom(data);
		DeleteObj(v);
	}
	Bool CopyData(const CustomDataType*, CustomDataType*, AliasTrans*) override { throw std::runtime_error("CopyData throws on purpose"); }
	Int32 Compare(const CustomDataType* a, const CustomDataType* b) override
	{
		const Float64 x = FromCustom(a)->number, y = FromCustom(b)->number;
		return x < y ? -1 : x > y ? 1 : 0;
	}
	Bool WriteData(const CustomDataType* data, HyperFile* hf) override { return hf->WriteFloat64(FromCustom(data)->number); }
	Bool ReadData(CustomDataType* data, HyperFile* hf, Int32) override { return hf->ReadFloat64(&FromCustom(data)->number); }
	void GetDefaultProperties(BaseContainer& data) override { data.SetInt32(DESC_CUSTOMGUI, THROWING_GUI); }
};

class ThrowingArea : public GeUserArea
{
public:
	Bool GetMinSize(Int32& w, Int32& h) override
	{
		w = 200;
		h = 40;
		return true;
	}
	void DrawMsg(Int32, Int32, Int32, Int32, const BaseContainer&) override
	{
		// Something is drawn before the throw, so a frame left half drawn would show.
		DrawSetPen(Vector(1.0, 0.0, 0.0));
		DrawRectangle(0, 0, 9, 9);
		throw std::runtime_error("DrawMsg throws on purpose");
	}
	Bool InputEvent(const BaseContainer&) override
	{
		Redraw();
		return true;
	}
};

class ThrowingGui : public iBaseCustomGui
{
public:
	ThrowingGui(const BaseContainer& settings, BasePlugin* plugin) : iBaseCustomGui(settings, plugin) {}
	Bool CreateLayout() override
	{
		C4DGadget* area = AddUserArea(USER_AREA_ID, BFH_SCALEFIT, 200, 40);
		return area && AttachUserArea(_area, area);
	}

private:
	ThrowingArea _area;
};

class ThrowingGuiData : public CustomGuiData
{
public:
	Int32 GetId() override { return THROWING_GUI; }
	CDialog* Alloc(const BaseContainer& settings) override
	{
		ThrowingGui* gui = NewObjClear(ThrowingGui, settings, GetPlugin());
		if (gui && !gui->Get())
			DeleteObj(gui);
		return gui ? gui->Get() : nullptr;
	}
	void Free(CDialog*, void* userdata) override
	{
		ThrowingGui* gui = static_cast<ThrowingGui*>(static_cast<GeDialog*>(userdata));
		DeleteObj(gui);
	}
};

// The host reads the table for as long as the module is loaded.
CustomGuiLib g_library;
} // namespace

Bool PluginStart()
{
	ClearMem(&g_library, sizeof(g_library), 0);
	FillBaseCustomGui(g_library);
	return RegisterCustomDataTypePlugin("Throwing value", 0, NewObjClear(ThrowingTypeClass), 0) &&
		InstallLibrary(THROWING_GUI, &g_library, 1, static_cast<Int32>(sizeof(g_library))) &&
		RegisterCustomGuiPlugin("Throwing GUI", 0, NewObjClear(ThrowingGuiData)) &&
		RegisterTagPlugin(ID_TAG_THROWS_IN_MESSAGE, "Throws in Message", TAG_VISIBLE, &ThrowsInMessage::Alloc, "Tthrows", nullptr, 0) &&
		RegisterTagPlugin(ID_TAG_THROWS_IN_INIT, "Throws in Init", TAG_VISIBLE, &ThrowsInInit::Alloc, "TthrowsInit", nullptr, 0);
}

void PluginEnd()
{
	// Seen on the console, so a run shows the module was ended the regular way after the throws.
	WriteToDefaultLogger(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, "throws: ended", VODUV_SOURCE_LOCATION);
}

Bool PluginMessage(Int32 id, void* data)
{
	(void)data;
	return id == ENTRY_MESSAGE_SYSTEM_INIT && g_resource.Init();
}
