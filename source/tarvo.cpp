#define VODUV_UNIT_FILE "source/tarvo"
#include "sdk/entity.h"
#include "tarvo.h"
#include "sdk/console.h"
#include "sdk/document.h"
#include "sdk/gedata.h"
#include "sdk/gradient.h"
#include "sdk/memory.h"
#include "sdk/resource.h"
#include "splvis/meindatatype/meindatatype.h"
#include "splvis/splinevis.h"

namespace
{
GradientKnot Knot(const Vector& color, Float pos, Float bias)
{
	GradientKnot knot;
	knot.col = color;
	knot.pos = pos;
	knot.bias = bias;
	return knot;
}
} // namespace

Tarvo::~Tarvo()
{
	WriteToDefaultLogger(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, "Deleted dat tag", VODUV_SOURCE_LOCATION);
}

NodeData* Tarvo::Alloc()
{
	return NewObjClear(Tarvo);
}

Bool Tarvo::Init(GeListNode* node)
{
	BaseContainer* data = static_cast<BaseList2D*>(node)->GetDataInstance();

	GeData value(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	iSplineVisDataType* splineVis = value.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	if (splineVis && splineVis->_gradient)
	{
		Gradient* gradient = splineVis->_gradient;
		gradient->FlushKnots();
		gradient->InsertKnot(Knot(Vector(0.0, 1.0, 0.0), 0.0, 0.8));
		gradient->InsertKnot(Knot(Vector(0.0, 0.0, 1.0), 0.5, 0.2));
		GradientKnot last;
		last.col = Vector(1.0, 1.0, 0.0);
		last.pos = 1.0;
		gradient->InsertKnot(last);
	}

	// The container keeps its own copy, made by the data type's copy operation. That copy takes the
	// points only, so the stored value keeps the gradient of a new value, not the one seeded here.
	if (data)
		data->SetData(TARVO_SPLINEVIS, value);
	return true;
}

Bool Tarvo::Message(GeListNode* node, Int32 type, void* data)
{
	const BaseContainer* params = static_cast<BaseList2D*>(node)->GetDataInstance();
	const iSplineVisDataType* splineVis =
		params ? params->GetData(TARVO_SPLINEVIS).GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS) : nullptr;
	const Int64 count = splineVis ? static_cast<Int64>(splineVis->_points.GetCount()) : -1;
	WriteToDefaultLogger(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, String("Dots GetParameter() size = ") + String::IntToString(count),
		VODUV_SOURCE_LOCATION);
	return NodeData::Message(node, type, data);
}

Bool RegisterTarvo()
{
	// The icon lives only for the call; the host keeps its own copy. A missing file gives no icon.
	AutoBitmap icon("lookatcamera.tif", 1.0);
	return RegisterTagPlugin(ID_TARVO, GeLoadString(IDS_TARVO), TAG_VISIBLE | TAG_EXPRESSION, &Tarvo::Alloc, "Ttarvo", icon.GetBitmap(), 0);
}
