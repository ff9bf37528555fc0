#pragma once
// tm::VertexAttributeMap: the vertex attribute locations of a shader program
// by usage index. Entry i is the location of the attribute that the material
// names "Attribute<i>", -1 when the program has none. The material core makes
// it current in the renderer; a GL vertex buffer feeds an element whose usage
// index is i to entry i and skips it when the entry is -1 or missing:
//
//     tm::shared_ptr<tm::VertexAttributeMap> map(new tm::VertexAttributeMap());
//     map->m_Locations = {0, -1, 1};
//     renderer.SetVertexAttributeMap(map);
//
// Main thread only.

#include "Core/Referenced.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class VertexAttributeMap : public Referenced {
public:
    std::vector<int32_t> m_Locations;
};

}  // namespace mirel::tm
