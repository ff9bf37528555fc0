#pragma once
// Scene files turned into scene graphs. tm::GuiScene holds a loaded scene
// (its named configurations and its root element); tm::GuiScene::Load reads
// an XML scene file (top element "Scene") or a binary one (a name ending in
// ".lcb") under a tm::SceneLoadContext, binds materials to their cores,
// converts geometry for the renderer and installs the new root:
//
//     tm::SceneLoadContext context = application.GetLoadContext();
//     tm::GuiScene scene;
//     if (!scene.Load("menus/main.xml", context, true)) return;  // failures are logged, never thrown
//
// Main thread only; loads may nest (includes, style sheets).

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class BaseSGElement;
class CloneController;
class DataSource;
class FSFilter;
class IMaterialCache;
class IObjectsFactory;
class IServiceProvider;
class ISerializator;
class IStringMappedObject;
class IUniformFactory;
class IVariantSerializator;
class Renderer;
struct Resolution;

namespace scripts {
class Script;
}  // namespace scripts

// What every scene load works with, by value, in this order. The counted
// entries (file system, material cache) are held; the caller's data source is
// weak; the rest are borrowed and must outlive the load.
struct SceneLoadContext {
    weak_ptr<DataSource> Sources;              // 0 '$' names, functors, "$" sources
    shared_ptr<FSFilter> Files;                // 1 opens the files
    Renderer* Render = nullptr;                // 2 shape builders
    shared_ptr<IMaterialCache> Materials;      // 3 materials and shader cores
    IObjectsFactory* Factory = nullptr;        // 4 objects by class name
    IVariantSerializator* Variants = nullptr;  // 5 variant members
    IUniformFactory* Uniforms = nullptr;       // 6 uniform values from text
    IServiceProvider* Services = nullptr;      // 7 calculator, permanent services, node initializer

    SceneLoadContext();
    SceneLoadContext(const SceneLoadContext& other);
    SceneLoadContext& operator=(const SceneLoadContext& other);
    ~SceneLoadContext();
};

// The screen resolution a load works with: the application's (asked of the
// context's service provider as tm::IGuiApplication, else as
// TypeOf<Resolution*>()), or the defaults.
const Resolution& GetLoadResolution(IServiceProvider* services);
// The application's layout flags (bit 0 right-to-left), 0 without an application.
int32_t GetLoadLayoutFlags(IServiceProvider* services);

class GuiScene {
public:
    using Configurations = std::vector<shared_ptr<scripts::Script>>;

    GuiScene();
    GuiScene(const GuiScene& other);
    GuiScene& operator=(const GuiScene& other);
    GuiScene(GuiScene&& other) noexcept;
    GuiScene& operator=(GuiScene&& other) noexcept;
    // Releases the root, then the configurations.
    ~GuiScene();

    // True when the scene holds a root afterwards. Any failure (missing or
    // malformed file, a creation or expression error) returns false and leaves
    // the scene as it was; nothing is thrown. After the new root is installed
    // the configurations named DpiId, ModeId and ModeId "_" DpiId run, in that
    // order; one that throws makes Load return false with the new root kept.
    bool Load(const TDesC8& path, const SceneLoadContext& context, bool initializeNodes);

    // The root cloned through the controller, the configurations replaced by their clones.
    GuiScene Clone(CloneController& controller) const;

    // One unnamed shared member, the root element (item flag), named by the
    // root's class or empty.
    void Serialize(ISerializator& serializator);

    Configurations m_Configurations;  // in the order their names first appeared
    shared_ptr<BaseSGElement> m_Root;  // null when nothing is loaded

private:
    void RunResolutionConfigurations(IServiceProvider* services);
};
TM_TYPE_NAME("class tm::GuiScene", GuiScene)
TM_TYPE_NAME("struct tm::SceneLoadContext", SceneLoadContext)

// The functor a skin text names: "Delayed:" texts are asked whole of the
// chain's GetFunctor; parts after the first '?' (at the start, after ':' or
// '(') are replaced by the string ids the chain answers for them; the result
// goes through tm::ResolveFunctor. A gone chain resolves only "DoNothing".
Functor ResolveFunctorReference(const TDesC8& text, const weak_ptr<DataSource>& dataSources);

// Fills an object member written as a text (font, material, menu navigation,
// layout box, alignment) by the scene-file rules; other types stay unchanged.
// `materials` may be null.
void ReadTextObject(const TDesC8& text, IStringMappedObject& holder, IServiceProvider* services,
                    const weak_ptr<DataSource>& sources, IMaterialCache* materials);

}  // namespace mirel::tm
