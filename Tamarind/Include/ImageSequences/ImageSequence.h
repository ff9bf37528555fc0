#pragma once
// tm::ImageSequence: a track whose value is one texture of a list of image
// files, chosen by the control's time (flip books, animated icons). Its
// facets answer the texture, the same texture as a 2D texture, and the box
// of the current index:
//
//     <Track ClassName="ImageSequence" Hint="1"><Duration>2</Duration>
//         <Textures><Texture>a.png</Texture><Texture>b.png</Texture></Textures></Track>
//
// and in code:
//
//     [[maybe_unused]] float weight = facet->GetValue(texture);   // 0: no texture at this time
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Graphics/LinkedObject.h"
#include "Graphics/Texture.h"
#include "SceneGraph/AnimaTrack.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class ITextureCache;
class Renderer;

class ImageSequence : public IAnimaTrack,
                      public IAnimatedVariableProvider<shared_ptr<Texture>>,
                      public IAnimatedVariableProvider<shared_ptr<Texture2D>>,
                      public IAnimatedVariableProvider<TBox3D<float>>,
                      public Reinitable {
public:
    // Hint values.
    static constexpr int32_t kHintCache = 0;    // through the texture cache, kept
    static constexpr int32_t kHintForward = 1;  // loaded directly, kept while playing forward
    // any other value: loaded directly, never kept

    ImageSequence();
    ImageSequence(const ImageSequence& other);
    ~ImageSequence() override;

    TDesC8 GetClassName() const override { return "ImageSequence"; }
    const TypeDesc* GetType() const override;
    // The track's keys, then "Duration", "Textures" ("Texture" texts), "Boxes"
    // ("Box"), "Times" ("Time") and the attribute "Hint".
    void Serialize(ISerializator& serializator) override;

    // Once per control frame: whether the index differs from the one last handed out.
    bool HasValue() override;
    // The first call takes the renderer and the texture cache from the services
    // and lists the sequence with the renderer for re-initialisation.
    void Start(IServiceProvider* services) override;
    // Shares the loaded textures, the cache and the renderer.
    shared_ptr<IAnimaTrack> Clone() override;
    // The box facet for TBox3D<float>, the 2D facet for shared_ptr<Texture2D>,
    // the texture facet for any other type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    float GetValue(shared_ptr<Texture>& out) override;
    float GetValue(shared_ptr<Texture2D>& out) override;
    float GetValue(TBox3D<float>& out) override;

    // Reads the file of every loaded 2D texture again into the same object.
    void Reinit() override;

    // The texture index at the control's time; may be outside the list.
    int32_t GetCurrentIndex() const;

    float Duration = 1.0f;
    std::vector<CStringA> Textures;
    std::vector<TBox3D<float>> Boxes;
    std::vector<float> Times;
    int32_t Hint = kHintForward;

private:
    // The texture of the index, loaded when needed; null when it cannot be loaded.
    shared_ptr<Texture> TextureAt(int32_t index);
    shared_ptr<Texture> LoadDirectly(const CStringA& name);

    int32_t m_LastIndex = -1;
    shared_ptr<Texture> m_LastTexture;
    std::vector<shared_ptr<Texture>> m_Loaded;  // parallel to Textures
    shared_ptr<ITextureCache> m_TextureCache;
    bool m_Changed = false;
    int32_t m_ChangedFrameId = -1;
    Renderer* m_Renderer = nullptr;
    bool m_Started = false;
};
TM_TYPE_NAME("class tm::ImageSequence", ImageSequence)

}  // namespace mirel::tm
