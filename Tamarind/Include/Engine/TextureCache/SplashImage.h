#pragma once
// tm::ShowSplashImage: the start-up's one frame before any scene exists. It
// draws the image file over the whole viewport with "default_texture.mat":
//
//     tm::ShowSplashImage("Splash.png", *renderer, *skinFiles);
//
// A missing image draws nothing; an error reading "default_texture.mat"
// passes to the caller. Nothing it made stays alive. Main thread only.

#include "Core/String.h"

namespace mirel::tm {

class FSFilter;
class Renderer;

void ShowSplashImage(const TDesC8& imageName, Renderer& renderer, FSFilter& fileSystem);

}  // namespace mirel::tm
