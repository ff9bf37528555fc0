#version 100
// A flat colour.
#ifdef VERTEX
attribute vec4 position;
uniform mat4 mWorldViewProj;
void main() { gl_Position = mWorldViewProj * position; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 color;
void main() { gl_FragColor = color; }
#endif
