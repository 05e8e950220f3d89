#pragma once
// Two-dimensional gradient noise over a fixed permutation of 0..255: smooth, repeating every 256 units, 0 at every
// integer lattice point. Its raw values lie within about [-0.7, 0.8].

float PerlinNoise(float x, float y);
