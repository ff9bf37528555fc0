#pragma once
// Scenes for the layout pass, built in code from the texts a scene file
// would hold: a layout's "Type", a volume's "Box" and "Align".
//
//     auto root = MakeLayout("top_bottom", "300 200", "", {MakeLayout("", "100 20"), MakeLabel()});
//     LayOut(*root, 1280, 720);
//     EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 100 20 0");

#include "Core/Referenced.h"
#include "Core/Types.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace mirel {

using Children = std::initializer_list<tm::shared_ptr<tm::BaseSGElement>>;

inline void SetVolume(tm::Volume& volume, const char* box, const char* align) {
    tm::VolumeBox::Parse(tm::TDesC8(box), volume.Box);
    if (*align) tm::VolumeAlign::Parse(tm::TDesC8(align), false, volume.Align);
}

template <class G>
tm::shared_ptr<G> WithChildren(tm::shared_ptr<G> group, Children children) {
    for (const auto& child : children) group->AddChild(child);
    return group;
}

// A layout of the given "Type" text, "Box" text and "Align" keyword ("" leaves it unset).
inline tm::shared_ptr<tm::Layout> MakeLayout(const char* type, const char* box = "", const char* align = "",
                                            Children children = {}) {
    tm::shared_ptr<tm::Layout> layout(new tm::Layout());
    layout->m_Type = tm::Layout::TypeFromText(tm::TDesC8(type), false);
    SetVolume(*layout, box, align);
    return WithChildren(layout, children);
}

inline tm::shared_ptr<tm::Frame> MakeFrame(const char* box, const char* align, tm::shared_ptr<tm::Layout> content) {
    tm::shared_ptr<tm::Frame> frame(new tm::Frame());
    SetVolume(*frame, box, align);
    frame->m_Content = content;
    return frame;
}

inline tm::shared_ptr<tm::Transform> MakeTransform(Children children) {
    return WithChildren(tm::shared_ptr<tm::Transform>(new tm::Transform()), children);
}

inline tm::shared_ptr<tm::Group> MakeGroup(Children children) {
    return WithChildren(tm::shared_ptr<tm::Group>(new tm::Group()), children);
}

// A label whose "Rect" marks it as not yet sized (-1 -1 -1 -1).
inline tm::shared_ptr<tm::Label> MakeLabel() {
    tm::shared_ptr<tm::Label> label(new tm::Label());
    label->m_Rect = tm::TBox2D<float>({-1.0f, -1.0f}, {-1.0f, -1.0f});
    return label;
}

inline tm::shared_ptr<tm::Appearance> MakeBillboardAppearance() {
    tm::shared_ptr<tm::Appearance> appearance(new tm::Appearance());
    appearance->m_Geo = tm::shared_ptr<tm::Geo>(new tm::Billboard());
    return appearance;
}

// Lays the scene out at depth 0 in the area (0, 0, 0)-(width, height, 0).
inline void LayOut(tm::BaseSGElement& root, float width, float height) {
    tm::LayouterVisitor layouter(tm::TBox3D<float>({0.0f, 0.0f, 0.0f}, {width, height, 0.0f}), 0);
    root.Accept(layouter);
}

inline std::string BoxText(const tm::TBox3D<float>& box) {
    char text[160];
    std::snprintf(text, sizeof text, "%g %g %g %g %g %g", double(box.min.x), double(box.min.y), double(box.min.z),
                  double(box.max.x), double(box.max.y), double(box.max.z));
    return text;
}

inline std::string RectText(const tm::TBox2D<float>& rect) {
    char text[120];
    std::snprintf(text, sizeof text, "%g %g %g %g", double(rect.min.x), double(rect.min.y), double(rect.max.x),
                  double(rect.max.y));
    return text;
}

// The x and y of the box only: "x0 y0 x1 y1".
inline std::string Box2Text(const tm::TBox3D<float>& box) {
    return RectText(tm::TBox2D<float>({box.min.x, box.min.y}, {box.max.x, box.max.y}));
}

}  // namespace mirel
