#version 100
// A video frame of the player's output, opaque.
#ifdef VERTEX
attribute vec4 position;
attribute vec2 uv;
uniform mat4 mWorldViewProj;
varying vec2 t;
void main() { t = uv; gl_Position = mWorldViewProj * position; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D sampler;
varying vec2 t;
void main() { gl_FragColor = vec4(texture2D(sampler, t).rgb, 1.0); }
#endif
