#pragma once
// tm::CubeMap: the cube-map texture that uniforms of kind CubeMap hold. No
// renderer makes one yet; the type lets such values be named, stored and
// written. Main thread only.

#include "Core/TypeDesc.h"
#include "Graphics/Texture.h"

namespace mirel::tm {

class CubeMap : public Texture {
public:
    ~CubeMap() override;

    Texture2D* AsTexture2D() override { return nullptr; }
    CubeMap* AsCubeMap() override { return this; }

protected:
    CubeMap() = default;
};
TM_TYPE_NAME("class tm::CubeMap", CubeMap)

}  // namespace mirel::tm
