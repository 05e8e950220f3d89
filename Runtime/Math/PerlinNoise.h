#pragma once
// Two-dimensional gradient noise: the improved three-dimensional noise over the classic permutation of 0..255,
// taken on the plane z = 0 at the absolute values of the coordinates. Smooth, mirrored about both axes, repeating
// every 256 units, 0 at every integer lattice point; raw values lie within about [-1, 1].

float PerlinNoise(float x, float y);
