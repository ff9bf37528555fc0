#version 100
// A level bar: the left "level" part (0 to 1) of the rectangle in "color", the
// rest in "back".
#ifdef VERTEX
attribute vec4 position;
attribute vec2 uv;
uniform mat4 mWorldViewProj;
varying float x;
void main() { x = uv.x; gl_Position = mWorldViewProj * position; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 color;
uniform vec4 back;
uniform float level;
varying float x;
void main() { gl_FragColor = x < level ? color : back; }
#endif
