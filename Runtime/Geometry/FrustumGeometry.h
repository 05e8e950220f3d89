#pragma once
// Corners and bounding spheres of view frustums. Frustum corners are eight points in the order of the normalized
// device cube (-1,-1,-1), (1,-1,-1), (1,1,-1), (-1,1,-1), (-1,-1,1), (1,-1,1), (1,1,1), (-1,1,1): corners 0-3 on
// the near face, 4-7 on the far face, corner i + 4 behind corner i.

class Matrix4x4f;
class Vector3f;

// The corners of the cube through m (usually the inverse of a view-projection matrix), with the projective divide.
void GetFrustumCorners(const Matrix4x4f& m, Vector3f corners[8]);
// The corners of the slice between the fractions a and b of the way from the near face to the far face.
void GetFrustumSliceCorners(const Vector3f corners[8], float a, float b, Vector3f slice[8]);
// A sphere holding the frustum: on the far face's diagonal 5-7 or the near edge 0-3 when it holds the two other
// corners of 0, 3, 5, 7, else the sphere through those four.
void FrustumBoundingSphere(const Vector3f corners[8], Vector3f& center, float& radius);
// The sphere through four points; coplanar points give non-finite results.
void TetrahedronCircumsphere(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& p3,
                             Vector3f& center, float& radius);
