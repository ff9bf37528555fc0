#pragma once
// The scene generator's member walkers (path syntax: Serialization/MemberFinder.h;
// "AnimaControl:" reaches an animator's time control):
// - tm::MemberInitializer sets the member a path names from a data item: the
//   value text is a path looked up in the item, or '?' and an expression;
// - tm::TrackGenerator selects the member an animation track template
//   animates (float, colour, wide text, matrix, volume box, or a variant or
//   material uniform holding a float or a colour).
// tm::ValueFinder (SceneGraph/ValueFinder.h) reads members into variants.
//
//     tm::MemberInitializerContext context;
//     context.Item = item;
//     context.Value = "?Index * 2";
//     tm::MemberInitializer initializer("Material:alpha", &context);
//     initializer.Apply(*element);
//     if (!initializer.IsFound()) {
//         // the path names no member
//     }
//
// A path lookup that finds nothing leaves the member but counts as set. A
// material without the named uniform throws "TMCHECKM: !value.IsEmpty()".
// Main thread only; a walker lives for one call.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "Serialization/MemberSelector.h"

#include <cstdint>

namespace mirel::tm {

class AnimaControl;
class CalculatorService;
class DataSource;
class IAnimatedVariable;
class ITextureCache;
class SceneDataProvider;
class Texture;

namespace generator {
class TrackTpl;
struct RegistryEntry;
}

// Makes textures from names for texture members bound to data.
class ITextureInitializer {
public:
    virtual ~ITextureInitializer();
    // The texture for the name, or null.
    virtual shared_ptr<Texture> MakeTexture(const TDesC8& name) = 0;
};

// Hands names to a texture cache (none: no texture).
class CacheTextureInitializer final : public ITextureInitializer {
public:
    explicit CacheTextureInitializer(shared_ptr<ITextureCache> cache);
    ~CacheTextureInitializer() override;
    shared_ptr<Texture> MakeTexture(const TDesC8& name) override;

    shared_ptr<ITextureCache> m_Cache;
};

struct MemberInitializerContext {
    shared_ptr<SceneDataProvider> Item;  // whose values are assigned; may be null
    weak_ptr<DataSource> Parent;         // the generator's parent data source
    TDesC8 Value;                        // a path in the item, or '?' and an expression
    shared_ptr<CalculatorService> Calculator;
    ITextureInitializer* Textures = nullptr;  // may be null: textures are left
};

class MemberInitializer final : public MemberSelector<MemberInitializer, MemberInitializerContext> {
public:
    static constexpr const char* kProcessFunction =
        "tm::MemberSelector<class tm::MemberInitializer,struct tm::MemberInitializerContext>::Process";
    static constexpr const char* kSharedGroupFunction =
        "tm::MemberSelector<class tm::MemberInitializer,struct tm::MemberInitializerContext>::ProcessSharedGroup";

    // `path` and `context` belong to the caller and outlive the walk.
    MemberInitializer(const TDesC8& path, MemberInitializerContext* context) noexcept
        : MemberSelector(path, context) {}
    ~MemberInitializer() override;

    void Process(const Member<Functor>& member) override;
    void Process(const Member<variant>& member) override;
    // An array of providers named by the whole path gets one provider more.
    void ProcessArray(const Member<>& member, IContainerIO& container) override;
    using MemberSelector::Process;

    // A shared provider member gets the provider the text resolves to.
    void ProcessSharedValue(const Member<>& member, ISerializator::ObjectHolder& holder);
    // A volume box: set from an expression only.
    void ProcessObjectValue(IStringMappedObject& holder);
    // A material uniform, set in place by the variant rule.
    void ProcessUniformValue(const variant& value);

    template <class V>
    void ProcessValue(const Member<V>& member, V& value) {
        if (m_Found || member.name != m_Current) return;
        if (SetValue(value)) m_Found = true;
    }

private:
    // False for a type the walker does not set (the member is passed over).
    bool SetValue(float& value);
    bool SetValue(int32_t& value);
    bool SetValue(Color& value);
    bool SetValue(CString& value);
    bool SetValue(CStringA& value);
    bool SetValue(TVec2<float>& value);
    bool SetValue(TVec3<float>& value);
    bool SetValue(TMatrix4<float>& value);
    bool SetValue(TBox2D<int32_t>& value);
    template <class V>
    bool SetValue(V&) {
        return false;
    }

    // The variant rule: by the type the variant holds.
    void SetVariant(variant& value);
};

// What a tm::TrackGenerator is given and what it selects.
struct TrackGeneratorContext {
    enum class Kind : int32_t { None, Float, Color, Text, Matrix, VolumeBox };

    shared_ptr<generator::TrackTpl> Track;
    shared_ptr<AnimaControl> Control;
    shared_ptr<CalculatorService> Calculator;
    weak_ptr<DataSource> Data;                // where key texts are evaluated
    shared_ptr<IAnimatedVariable> Variable;   // the variable made for the member; empty until then
    generator::RegistryEntry* Registry = nullptr;  // collects the new tracks; may be null
    int32_t Count = 0;                        // the element count
    bool Widen = false;                       // key times may widen the control's range

    // The member selected: its kind and address (float and colour variants
    // and uniforms: the address inside Held, which keeps the block alive).
    Kind Selected = Kind::None;
    void* Address = nullptr;
    variant Held;
};

class TrackGenerator final : public MemberSelector<TrackGenerator, TrackGeneratorContext> {
public:
    static constexpr const char* kProcessFunction =
        "tm::MemberSelector<class tm::TrackGenerator,struct tm::TrackGeneratorContext>::Process";
    static constexpr const char* kSharedGroupFunction =
        "tm::MemberSelector<class tm::TrackGenerator,struct tm::TrackGeneratorContext>::ProcessSharedGroup";

    TrackGenerator(const TDesC8& path, TrackGeneratorContext* context) noexcept : MemberSelector(path, context) {}
    ~TrackGenerator() override;

    // Functors are not animated.
    void Process(const Member<Functor>&) override {}
    void Process(const Member<variant>& member) override;
    using MemberSelector::Process;

    void ProcessObjectValue(IStringMappedObject& holder);
    void ProcessUniformValue(const variant& value);

    template <class V>
    void ProcessValue(const Member<V>& member, V& value) {
        if (m_Found || member.name != m_Current) return;
        const TrackGeneratorContext::Kind kind = KindOf(static_cast<V*>(nullptr));
        if (kind == TrackGeneratorContext::Kind::None) return;
        Select(kind, &value);
    }

private:
    static TrackGeneratorContext::Kind KindOf(float*) { return TrackGeneratorContext::Kind::Float; }
    static TrackGeneratorContext::Kind KindOf(Color*) { return TrackGeneratorContext::Kind::Color; }
    static TrackGeneratorContext::Kind KindOf(CString*) { return TrackGeneratorContext::Kind::Text; }
    static TrackGeneratorContext::Kind KindOf(TMatrix4<float>*) { return TrackGeneratorContext::Kind::Matrix; }
    template <class V>
    static TrackGeneratorContext::Kind KindOf(V*) {
        return TrackGeneratorContext::Kind::None;
    }

    void Select(TrackGeneratorContext::Kind kind, void* address);
    // A float or a colour held by the variant; anything else selects no track.
    void SelectHeld(const variant& value);
};

}  // namespace mirel::tm
