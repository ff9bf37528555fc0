#pragma once
// Enters the graphics classes that scene files name into the scene-graph
// object registry (tm::CreateSceneGraphObject), each in its place in its
// table: "Appearance", "RenderTarget", "Label" and "RichText" as elements; "AbsoluteVertexBuffer",
// "AbsoluteIndexBuffer", "AbsoluteVertexDeclaration" for buffer members;
// "AbsoluteMaterialCore" for material cores;
// "Mesh" and "Billboard" for geometry members; "AnimatedTexture",
// "AnimatedTexture2D" and "AnimatedVertexBuffer" for animated variables;
// "AbsoluteRenderSurface" and "EmptyRenderSurface" for any type. Called once at start-up before scene
// files are read (calling again changes nothing); an explicit call because a
// static library drops registrations that nothing references.

namespace mirel::tm {

void RegisterGraphicsObjects();

}  // namespace mirel::tm
