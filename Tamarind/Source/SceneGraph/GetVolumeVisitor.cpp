/*
 * Records the address of the frame or layout that accepts it in Volume, without visiting its
 * children.
 */
#include "SceneGraph/GetVolumeVisitor.h"

#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"

namespace mirel::tm {

void TGetVolumeVisitor::VisitFrame(Frame& frame) { Volume = &frame; }

void TGetVolumeVisitor::VisitLayout(Layout& layout) { Volume = &layout; }

}  // namespace mirel::tm
