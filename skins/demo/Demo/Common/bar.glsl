#version 100
// A spectrum bar: the rectangle's lower "level" pixels of its "height" in the
// colour, the rest transparent.
#ifdef VERTEX
attribute vec4 position;
attribute vec2 uv;
uniform mat4 mWorldViewProj;
varying float y;
void main() { y = 1.0 - uv.y; gl_Position = mWorldViewProj * position; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 color;
uniform float level;
uniform float height;
varying float y;
void main() { gl_FragColor = y * height < level ? color : vec4(0.0); }
#endif
