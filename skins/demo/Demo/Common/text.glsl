#version 100
// Glyphs: the page holds the coverage (one channel, read as red); it tints the text colour.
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
uniform vec4 color;
varying vec2 t;
void main() { gl_FragColor = vec4(color.rgb, color.a * texture2D(sampler, t).r); }
#endif
