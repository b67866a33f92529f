// The layout of a dialog: the gadgets its CreateLayout adds, in groups, arranged on grids. How
// groups place their children, how extra space is shared and each gadget's minimum size are
// described in host/README.md ("GUI: dialogs, user areas and the attribute view", "Layout").
#pragma once
#include "sdk/types.h"

namespace host
{
constexpr int kDefaultGroupSpacing = 4;
constexpr int kGroupTitleHeight = 18;
constexpr int kGroupBorder = 4;
constexpr int kMaxGadgetsPerDialog = 10000;
constexpr int kMaxGroupDepth = 64;
constexpr int kMaxGadgetSize = 16384;  // any requested width, height or spacing is clamped to this
// The colour id whose colour a number field takes as its background (SetDefaultColor).
constexpr Int32 kGadgetBackgroundColorId = 1001;

enum class GadgetKind
{
	Group,
	UserArea,
	CustomGui,
	StaticText,
	NumberArrows,
};
} // namespace host
