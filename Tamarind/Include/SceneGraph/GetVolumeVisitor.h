#pragma once
// tm::TGetVolumeVisitor: the layout volume of one element, if it has one. A
// frame answers its volume part, a layout its volume part; any other element
// leaves Volume null. It answers for the visited element alone, never for
// its children:
//
//     tm::TGetVolumeVisitor visitor;
//     child->Accept(visitor);
//     if (visitor.Volume) box = visitor.Volume->LocalBox;
//
// Main thread only.

#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

class Volume;

class TGetVolumeVisitor : public SGVisitor {
public:
    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;

    tm::Volume* Volume = nullptr;
};

// The same visitor under the name the keyboard control uses.
using VolumeVistor = TGetVolumeVisitor;

}  // namespace mirel::tm
