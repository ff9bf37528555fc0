// The usage examples of the Graphics, GLCommon, GLES2 renderer and Pango text
// headers, copied from their comments as written. Each sits in a
// function whose parameters stand for the example's placeholders (a member of
// a stand-in class where the example uses "this"). The test build compiles
// them, so an example that drifts from the code fails the build; they never
// run.

#include "FIO/VFS.h"
#include "GLCommon/GLBuffers.h"
#include "GLCommon/GLES2EntryPoints.h"
#include "GLCommon/GLES2Wrapper.h"
#include "GLCommon/GLMaterialCore.h"
#include "GLCommon/GLRenderSurface.h"
#include "GLCommon/GLRenderer.h"
#include "GLCommon/GLShader.h"
#include "GLCommon/GlTexture2D.h"
#include "GLCommon/VertexAttributeMap.h"
#include "GLES2Renderer/GLES2RendererContext.h"
#include "GLES2Renderer/GLES2RendererFactory.h"
#include "Graphics/AnimatedAreaPredraw.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/ElementText.h"
#include "Graphics/Font.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Label.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/LinkedObject.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/MaterialVariantSerializator.h"
#include "Graphics/Morph.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/Output.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/PictureFingerprint.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Predrawer.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/Renderer.h"
#include "Graphics/RendererContext.h"
#include "Graphics/RichText.h"
#include "Graphics/SceneUniformFactory.h"
#include "Graphics/StyleToMaterialMapper.h"
#include "Graphics/Surface.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "Graphics/UniformFactory.h"
#include "PangoText/PangoFont.h"
#include "PangoText/RichTextLayoutCache.h"
#include "PangoText/RichTextLayoutPango.h"
#include "SceneGraph/Volume.h"
#include "Serialization/XmlWriter.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace mirel::examples {

// Graphics/AnimatedAreaPredraw.h
void AnimatedAreaPredrawExample(float step, int32_t frameNumber, const tm::shared_ptr<tm::BaseSGElement>& scene) {
    tm::PredrawParams frame{step, frameNumber};
    tm::PredrawerVisitor results;
    tm::PredrawAnimatedArea(results, *scene, frame);   // frame.AnimatedArea grown
}

// Graphics/DrawerVisitor.h
void DrawerVisitorExample(const tm::shared_ptr<tm::Renderer>& renderer, const tm::TBox2D<int32_t>& area,
                         const tm::shared_ptr<tm::BaseSGElement>& root, tm::Camera* camera,
                         const tm::TMatrix4<float>& view) {
    renderer->BeginFrame(area);
    tm::DrawerVisitor drawer(renderer.get());
    drawer.Draw(root.get(), 1280, 720, camera, &view, nullptr, 1.0f);
    renderer->EndFrame(false);
}

// Graphics/ElementText.h
void ElementTextExample(const tm::shared_ptr<tm::BaseSGElement>& scene) {
    tm::SetElementText(scene, "header:title", tm::CString(u"News"));  // false: no such text element
}

// Graphics/Font.h
void FontExample(const tm::shared_ptr<tm::IFontFactory>& factory, const tm::CString& text, const tm::PixelView& view,
                 const tm::TextRect& rect) {
    tm::shared_ptr<tm::Font> font = factory->Create("fonts/DejaVuSans.ttf", 20, 0);
    tm::shared_ptr<tm::ITextLayout> layout = font->CreateLayout();
    layout->SetText(text); layout->SetSize(300, 0); layout->DrawText(view, rect);
}

// Graphics/Geo.h
void GeoExample(tm::Renderer* renderer) {
    tm::shared_ptr<tm::Mesh> quad = tm::CreateQuad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, renderer);
    tm::shared_ptr<tm::Mesh> ball = tm::CreateSphere(16, 1.0f, 9, nullptr, nullptr);  // CPU-side
    tm::MakeMeshNative(ball, renderer);                                               // renderer buffers now
}

// Graphics/GeoBuffers.h
void GeoBuffersExample(const void* data) {
    tm::shared_ptr<tm::AbsoluteVertexBuffer> vertices(new tm::AbsoluteVertexBuffer(4 * 20));
    vertices->Write(data, 0, 80);               // never grows: copies what fits
    tm::shared_ptr<tm::VertexDeclaration> layout(new tm::AbsoluteVertexDeclaration(tm::PositionTexcoordElements()));
}

// Graphics/IMaterialCache.h
void IMaterialCacheExample(const tm::shared_ptr<tm::IMaterialCache>& cache, tm::IUniformFactory& uniformFactory,
                           tm::shared_ptr<tm::Material>& material) {
    tm::MaterialCoreResult result = cache->GetMaterialCore("default_texture.mat");
    if (result.core) material = new tm::Material(result.core, uniformFactory);
}

// Graphics/ITextureCache.h
void ITextureCacheExample(const tm::shared_ptr<tm::ITextureCache>& cache) {
    tm::shared_ptr<tm::Texture> texture = cache->GetTexture("images/logo.png:mipmap:clamp_x");
    cache->Add("images/logo.png:mipmap:clamp_x", texture, nullptr, 0);
    cache->ReleaseUnused();  // drops what only the cache holds
}

// Graphics/ImageReader.h
void ImageReaderExample(const tm::shared_ptr<tm::ImageReader>& reader) {
    std::vector<uint8_t> pixels(size_t(reader->GetDataSize()));
    const bool whole = reader->ReadBuffer(pixels.data(), reader->GetDataSize());
    // rows of GetRowStride(width, format) bytes, top row first; not whole: do not show them
    (void)whole;
}

// Graphics/Label.h
void LabelExample(const tm::shared_ptr<tm::Label>& label) {
    tm::shared_ptr<tm::ITextLayout> layout = label->GetLayout();  // null without a font
}

// Graphics/LayoutEngine.h
void LayoutEngineExample(const tm::shared_ptr<tm::BaseSGElement>& scene, const tm::shared_ptr<tm::Volume>& root) {
    tm::LayouterVisitor layouter(tm::TBox3D<float>({0, 0, 0}, {1280, 720, 0}), 0);
    scene->Accept(layouter);                 // depth 0: the root is placed in the area
    tm::LayouterVisitor relayout(root->LocalBox, 1);  // depth 1: the root keeps its box
}

// Graphics/LinkedObject.h
void LinkedObjectExample(tm::Reinitable& resource) {
    tm::LinkedObject<tm::Reinitable> head;      // empty: points to itself
    resource.LinkTo(head);              // appended at the tail
    head.ForEach([](tm::Reinitable& r) { r.Reinit(); });
}

// Graphics/Material.h
void MaterialExample(const tm::shared_ptr<tm::MaterialCore>& core, tm::IUniformFactory& uniformFactory) {
    tm::shared_ptr<tm::Material> material(new tm::Material(core, uniformFactory));
    material->SetUniformValue("Tint", "80ff0000", uniformFactory);
    material->SetUniform("Tint", tm::Color(0xFF00FF00u));  // written into the shared block
}

// Graphics/MaterialCore.h
void MaterialCoreExample(tm::Renderer& renderer, tm::AbsoluteMaterialCore& description,
                         tm::IUniformFactory& uniformFactory) {
    tm::shared_ptr<tm::MaterialCore> core = renderer.CreateMaterialCore(description);
    tm::shared_ptr<tm::Material> material(new tm::Material(core, uniformFactory));
}

// Graphics/MaterialVariantSerializator.h
void MaterialVariantSerializatorExample() {
    tm::shared_ptr<tm::MaterialVariantSerializator> variants(new tm::MaterialVariantSerializator());
    tm::XmlWriter writer(variants.get());  // the writer does not hold it
}

// Graphics/Morph.h
void MorphExample(tm::Morph* facet, tm::shared_ptr<tm::VertexBuffer>& buffer) {
    if (facet->GetValue(buffer) == 0) return;   // nothing written: no buffers, renderer or context
}

// Graphics/NativeConverter.h
void NativeConverterExample(tm::IServiceProvider* services, const tm::shared_ptr<tm::BaseSGElement>& scene,
                            const tm::shared_ptr<tm::BaseSGElement>& subtree) {
    tm::NativeConverter converter(services);   // asks for the renderer and the uniform factory
    scene->Accept(converter);

    tm::NodeInitializer initializer(services);
    subtree->Accept(initializer);
}

// Graphics/Output.h
void OutputExample(const tm::shared_ptr<tm::Texture>& texture, tm::Material& material) {
    tm::shared_ptr<tm::Output> output(new tm::Output(texture));
    material.SetUniform("sampler", tm::shared_ptr<tm::IUniformSource<tm::shared_ptr<tm::Texture>>>(output));
}

// Graphics/PictureChanges.h
bool PictureChangesExample(const tm::shared_ptr<tm::Renderer>& renderer, tm::LabelParams& label, uint64_t seen) {
    tm::MarkPictureChanged();                  // any thread: draw again
    {
        tm::FrameDrawingScope drawing;         // main thread, around a drawn frame
        renderer->DrawLabel(label);            // its own uploads change nothing
    }
    return tm::GetPictureRevision() != seen;   // true: draw again
}

// Graphics/PictureFingerprint.h
bool PictureFingerprintExample(tm::Label& label, uint64_t last) {
    tm::PictureFingerprint fingerprint;
    fingerprint.AddLabel(label);            // text, box, flags, font, materials, cursor, scroll
    return fingerprint.Value() != last;    // true: the frame must be drawn
}

// Graphics/PixelFormat.h
void PixelFormatExample() {
    tm::PixelFormat format(tm::PixelFormatFromText("R8G8B8A8"));   // SPF_R8G8B8A8
    tm::GetBitsPerPixel(format);                                   // 32
    tm::GetRowStride(5, format);                                   // 20 bytes
}

// Graphics/Predrawer.h
void PredrawerExample(const tm::shared_ptr<tm::BaseSGElement>& menuScene,
                      const tm::shared_ptr<tm::BaseSGElement>& scene, float timeStep, int32_t frameNumber) {
    tm::PredrawElement(*menuScene, frameNumber);   // one walk over the scene

    tm::PredrawParams params{timeStep, frameNumber};
    tm::PredrawerVisitor predrawer;
    predrawer.Process(*scene, params, nullptr);    // no world matrix: the root is the world
}

// Graphics/RenderSurface.h
void RenderSurfaceExample(const tm::shared_ptr<tm::RenderSurface>& surface, tm::Renderer& renderer) {
    surface->Enable(renderer, tm::TVec2<int32_t>(1280, 720));   // content laid out for 1280 x 720
    // draw
    surface->Disable(renderer);
}

// Graphics/Renderer.h
void RendererExample(const tm::shared_ptr<tm::Renderer>& renderer, const tm::TBox2D<int32_t>& area,
                     const tm::TMatrix4<float>& world) {
    renderer->BeginFrame(area);
    renderer->SetMatrix(tm::Renderer::kWorld, world);
    renderer->EndFrame(false);
}

// Graphics/RendererContext.h
void RendererContextExample(const tm::shared_ptr<tm::IRendererFactory>& factory) {
    // factory: a binding's tm::IRendererFactory
    tm::shared_ptr<tm::Renderer> renderer = factory->CreateRenderer();
    if (!renderer) return;                        // no display, config or context
}

// Graphics/RichText.h
void RichTextExample(const tm::shared_ptr<tm::RichText>& richText, tm::IServiceProvider* services,
                     const tm::CString& newText) {
    richText->CreateLayout(services);   // once, before the first drawing
    richText->SetText(newText);          // hands the text to the layout
}

// Graphics/SceneUniformFactory.h
void SceneUniformFactoryExample(const tm::shared_ptr<tm::BaseSGElement>& emitter,
                                tm::IUniformFactory& applicationFactory) {
    tm::SceneAsSourceForUniformFactory factory(emitter, &applicationFactory);
    tm::variant speed = factory.CreateValue(tm::UniformReal, "$GetMember:self:Speed");
}

// Graphics/StyleToMaterialMapper.h
void StyleToMaterialMapperExample(const tm::shared_ptr<tm::StyleToMaterialMapper>& mapper) {
    tm::shared_ptr<tm::Material> text = mapper->GetColorMaterial(tm::Color(0xFFFFFFFFu));
    tm::shared_ptr<tm::Material> icon = mapper->GetImageMaterial("icons/star.png");
}

// Graphics/Surface.h
void SurfaceExample(const tm::shared_ptr<tm::Renderer>& renderer, const tm::TextureParameters& parameters) {
    tm::shared_ptr<tm::Surface> surface(new tm::Surface(100, 50, tm::SPF_R8G8B8A8));  // zeros
    uint8_t* row3 = surface->GetData() + 3 * surface->GetStride();
    row3[0] = 0xFF;                                  // red of pixel (0, 3)
    renderer->CreateTextureFromSurface(surface, parameters);
}

// Graphics/Texture.h
void TextureExample(const tm::shared_ptr<tm::Renderer>& renderer, const tm::TextureParameters& parameters,
                    const void* pixels) {
    tm::shared_ptr<tm::Texture2D> texture = renderer->CreateTexture(64, 16, tm::SPF_A8, 0, parameters);
    texture->Update(0, pixels);      // whole level 0, the texture's size and format
    texture->Bind(0);                // on texture unit 0
}

// Graphics/TextureParameters.h
void TextureParametersExample(const tm::shared_ptr<tm::Renderer>& renderer,
                              const tm::shared_ptr<tm::ImageReader>& reader) {
    tm::TextureParameters parameters = renderer->GetDefaultTextureParameters();
    parameters.Parse("mipmap:repeat_x:min_trilinear");
    renderer->CreateTextureFromSource(reader, parameters, nullptr);
}

// Graphics/UniformFactory.h
void UniformFactoryExample() {
    tm::DefaultUniformFactory factory;
    tm::variant red = factory.CreateValue(tm::UniformColor, "ff0000");  // Color 0xFFFF0000
}

// GLCommon/GLBuffers.h
void GLBuffersExample(const tm::shared_ptr<tm::GLRenderer>& renderer,
                      const tm::shared_ptr<tm::VertexDeclaration>& declaration, const void* source) {
    tm::shared_ptr<tm::VertexBuffer> vertices = renderer->CreateVertexBuffer(1600, 0);
    void* data = vertices->Lock(0, 0, 0);            // the whole copy
    std::memcpy(data, source, 1600);
    vertices->Unlock();                              // uploads 1600 bytes
    vertices->Bind(*renderer, 20, declaration.get(), 0);
}

// GLCommon/GLES2EntryPoints.h
void GLES2EntryPointsExample() {
    #define NAME_OF(name) #name,
    const char* names[] = {TM_GLES2_ENTRY_POINTS(NAME_OF)};
    static_assert(sizeof(names) / sizeof(names[0]) == 142);
}

// GLCommon/GLES2Wrapper.h
void GLES2WrapperExample() {
    const tm::GLES2Wrapper& gl = tm::GL();
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
}

// GLCommon/GLMaterialCore.h
void GLMaterialCoreExample(tm::GLRenderer& renderer, tm::AbsoluteMaterialCore& description, tm::Material& material) {
    tm::shared_ptr<tm::MaterialCore> core = renderer.CreateMaterialCore(description);  // null on failure
    core->SendToRender(renderer, material);
}

// GLCommon/GLRenderSurface.h
void GLRenderSurfaceExample(const tm::shared_ptr<tm::GLRenderer>& renderer) {
    tm::shared_ptr<tm::RenderSurface> surface = renderer->CreateRenderSurface(512, 256, tm::SPF_R8G8B8A8);
    surface->Enable(*renderer, tm::TVec2<int32_t>(1280, 720));
    // draw
    surface->Disable(*renderer);
}

// GLCommon/GLRenderer.h
void GLRendererExample(const tm::shared_ptr<tm::IRendererContext>& context,
                       const tm::shared_ptr<tm::FileSystem>& fileSystem,
                       const tm::graphic_parameters::DepthTest& depthTest) {
    tm::shared_ptr<tm::GLRenderer> renderer(new tm::GLRenderer(context, fileSystem, 358400));
    renderer->PushParameter(depthTest);   // copied onto the DepthTest stack
    renderer->PopParameter(depthTest);    // back to the entry below
}

// GLCommon/GLShader.h
void GLShaderExample(const tm::shared_ptr<tm::File>& file, tm::GLRenderer& renderer, bool hasContext) {
    tm::shared_ptr<tm::Shader> vertex = tm::Shader::Create(*file, tm::Shader::kVertex, hasContext);
    vertex->LinkTo(renderer.GetShaderList());
    tm::shared_ptr<tm::ShaderProgram> program(new tm::ShaderProgram(hasContext));
    program->LinkTo(renderer.GetProgramList());
    program->AttachShader(vertex);  // ... and the fragment shader
    program->LinkProgram();
}

// GLCommon/GlTexture2D.h
void GlTexture2DExample(const tm::shared_ptr<tm::GLRenderer>& renderer, const tm::shared_ptr<tm::ImageReader>& reader,
                        const tm::TextureParameters& parameters, const tm::shared_ptr<tm::Bitmap>& bitmap) {
    tm::shared_ptr<tm::Texture2D> texture = renderer->CreateTextureFromSource(reader, parameters, nullptr);
    texture->Bind(0);
    texture->ReadPixels(0, bitmap->GetData());   // level 0 back into memory
}

// GLCommon/VertexAttributeMap.h
void VertexAttributeMapExample(tm::GLRenderer& renderer) {
    tm::shared_ptr<tm::VertexAttributeMap> map(new tm::VertexAttributeMap());
    map->m_Locations = {0, -1, 1};
    renderer.SetVertexAttributeMap(map);
}

// GLES2Renderer/GLES2RendererContext.h
void GLES2RendererContextExample(_XDisplay* display, unsigned long window) {
    tm::shared_ptr<tm::GLES2RendererContextX11> context(new tm::GLES2RendererContextX11(display, window));
    if (!context->Initialize()) return;  // everything made so far is released
    context->BeginFrame();               // then draw the frame
    context->Present(false, {});
}

// GLES2Renderer/GLES2RendererFactory.h
void GLES2RendererFactoryExample(_XDisplay* display, unsigned long window,
                                 const tm::shared_ptr<tm::FileSystem>& fileSystem, int32_t settingValue) {
    tm::GLES2RendererFactoryX11 factory(display, window, fileSystem, settingValue);
    tm::shared_ptr<tm::Renderer> renderer = factory.CreateRenderer();   // null on failure
}

// PangoText/PangoFont.h
void PangoFontExample(const tm::shared_ptr<tm::FileSystem>& fileSystem) {
    tm::shared_ptr<tm::PangoCache> cache(new tm::PangoCache());
    tm::shared_ptr<tm::IFontFactory> factory(new tm::PangoFontFactory(fileSystem, cache));
    tm::shared_ptr<tm::Font> font = factory->Create("fonts/DejaVuSans.ttf", 20, 0);
}

// PangoText/RichTextLayoutCache.h
void RichTextLayoutCacheExample(const tm::shared_ptr<tm::Renderer>& renderer) {
    tm::shared_ptr<tm::RichTextLayoutCache> cache = tm::make_shared<tm::RichTextLayoutCache>(renderer);
    tm::shared_ptr<tm::CachedRect> piece = cache->Allocate(nullptr, 50, 20);   // slot (0, 0, 52, 24)
    cache->Free(*piece); cache->Compact();
}

// PangoText/RichTextLayoutPango.h
void RichTextLayoutPangoExample(const tm::shared_ptr<tm::StyleToMaterialMapper>& mapper,
                                const tm::shared_ptr<tm::Renderer>& renderer,
                                const tm::shared_ptr<tm::RichText>& richText, tm::IServiceProvider* services) {
    auto provider = tm::make_shared<tm::RichTextProviderPango>(mapper, renderer);   // the application's service
    richText->CreateLayout(services);   // asks the provider for a layout
    if (richText->m_Layout) richText->m_Layout->Draw(*renderer);   // none without the service or a font
}

}  // namespace mirel::examples
