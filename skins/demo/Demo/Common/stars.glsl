#version 100
// Twinkling stars: points that drift out from their shell along their direction
// and fade in and out over their life ("Life" seconds), round and soft-edged.
#ifdef VERTEX
attribute vec3 position;
attribute vec3 direction;
attribute float psize;
attribute vec4 colour;
attribute float age;
uniform mat4 mWorldViewProj;
uniform float Life;
varying vec4 c;
void main() {
  float life = clamp(age / Life, 0.0, 1.0);
  c = vec4(colour.rgb, sin(life * 3.14159));
  gl_PointSize = psize;
  gl_Position = mWorldViewProj * vec4(position.xy + direction.xy * age * 40.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
precision mediump float;
varying vec4 c;
void main() {
  vec2 d = gl_PointCoord - vec2(0.5);
  gl_FragColor = vec4(c.rgb, c.a * clamp(1.0 - dot(d, d) * 4.0, 0.0, 1.0));
}
#endif
