#version 100
// An image drawn unchanged.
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
void main() { gl_FragColor = texture2D(sampler, t); }
#endif
