// The ordinary members of the engine assembly's value types and Mathf, one table of cases: each row names a member,
// computes it, and gives the value it must have, worked out on its own (literals, or double-precision System.Math).
// Run logs every failing row as an error and a summary line, and returns how many rows failed.
using System;
using System.Collections.Generic;
using System.Globalization;
using TavixEngine;

namespace Probes
{
    public static class ValueTypeCases
    {
        struct Case
        {
            public string name;
            public object actual, expected;
            public double tolerance;
        }

        static Case C(string name, object actual, object expected, double tolerance = 1e-5)
        {
            return new Case { name = name, actual = actual, expected = expected, tolerance = tolerance };
        }

        static readonly double s_Half = Math.Sqrt(0.5);
        static readonly double s_Sin45Half = Math.Sin(Math.PI / 8), s_Cos45Half = Math.Cos(Math.PI / 8);

        static bool Throws(Action action)
        {
            try
            {
                action();
            }
            catch (IndexOutOfRangeException)
            {
                return true;
            }
            return false;
        }

        static Case[] Table()
        {
            Vector2 v2 = new Vector2(3f, 4f);
            Vector3 v3 = new Vector3(1f, 2f, 3f);
            Vector4 v4 = new Vector4(1f, 2f, 2f, 4f);
            Vector2 set2 = Vector2.zero;
            set2.Set(5f, 6f);
            set2[1] = 7f;
            Vector3 set3 = Vector3.zero;
            set3.Set(5f, 6f, 7f);
            set3[2] = 8f;
            Vector4 set4 = Vector4.zero;
            set4.Set(5f, 6f, 7f, 8f);
            set4[3] = 9f;
            Vector2 normalize2 = v2;
            normalize2.Normalize();
            Vector3 normalize3 = new Vector3(0f, 0f, 2f);
            normalize3.Normalize();
            Vector4 normalize4 = v4;
            normalize4.Normalize();
            Vector2 scale2 = v2;
            scale2.Scale(new Vector2(2f, 0.5f));
            Vector3 scale3 = v3;
            scale3.Scale(new Vector3(2f, 0.5f, -1f));
            Vector4 scale4 = v4;
            scale4.Scale(new Vector4(2f, 0.5f, -1f, 0f));

            Quaternion turnY = Quaternion.Euler(0f, 90f, 0f);
            Quaternion halfTurnY = Quaternion.Euler(0f, 45f, 0f);
            Quaternion setEuler = Quaternion.identity;
            setEuler.eulerAngles = new Vector3(0f, 90f, 0f);
            Quaternion setQ = Quaternion.identity;
            setQ.Set(0f, 1f, 0f, 0f);
            setQ[3] = 0.5f;
            Quaternion towards30 = Quaternion.RotateTowards(Quaternion.identity, turnY, 30f);

            Color32 opaque32 = new Color32(255, 0, 128, 255);
            Color indexed = Color.black;
            indexed[1] = 0.5f;

            Rect rect = new Rect(10f, 20f, 200f, 40f);
            Rect edges = rect;
            edges.xMin = 0f;
            edges.yMax = 100f;
            Rect moved = rect;
            moved.center = new Vector2(0f, 0f);
            Rect corners = rect;
            corners.min = new Vector2(0f, 0f);
            corners.max = new Vector2(50f, 60f);

            Bounds box = new Bounds(new Vector3(1f, 2f, 3f), new Vector3(2f, 4f, 6f));
            Bounds grown = new Bounds(Vector3.zero, Vector3.one * 2f);
            grown.Encapsulate(new Vector3(3f, 0f, 0f));
            Bounds merged = new Bounds(Vector3.zero, Vector3.one * 2f);
            merged.Encapsulate(new Bounds(new Vector3(0f, -5f, 0f), Vector3.one * 2f));
            Bounds expanded = new Bounds(Vector3.zero, Vector3.one * 2f);
            expanded.Expand(2f);
            Bounds expandedAxes = new Bounds(Vector3.zero, Vector3.one * 2f);
            expandedAxes.Expand(new Vector3(2f, 0f, 4f));
            Bounds minMax = new Bounds();
            minMax.SetMinMax(new Vector3(-1f, 0f, 2f), new Vector3(3f, 2f, 4f));
            Bounds sized = new Bounds();
            sized.size = new Vector3(2f, 4f, 6f);
            Bounds cornered = new Bounds();
            cornered.max = new Vector3(2f, 2f, 2f);
            cornered.min = new Vector3(-2f, 0f, 0f);
            float hitDistance;
            bool hit = new Bounds(Vector3.zero, Vector3.one * 2f)
                           .IntersectRay(new Ray(new Vector3(0f, 0f, -5f), Vector3.forward), out hitDistance);

            Ray ray = new Ray(new Vector3(1f, 1f, 1f), new Vector3(0f, 0f, 5f));

            Matrix4x4 trs = Matrix4x4.TRS(new Vector3(10f, 20f, 30f), turnY, new Vector3(2f, 2f, 2f));
            Matrix4x4 indexedMatrix = Matrix4x4.identity;
            indexedMatrix[1, 3] = 7f;
            indexedMatrix[2] = 5f;
            Matrix4x4 rows = Matrix4x4.zero;
            rows.SetRow(0, new Vector4(1f, 2f, 3f, 4f));
            rows.SetColumn(3, new Vector4(9f, 8f, 7f, 6f));
            Matrix4x4 translate = Matrix4x4.TRS(new Vector3(1f, 0f, 0f), Quaternion.identity, Vector3.one);
            Matrix4x4 projection = Matrix4x4.Perspective(90f, 1f, 1f, 10f);

            float velocity = 0f;
            float firstStep = Mathf.SmoothDamp(0f, 10f, ref velocity, 0.3f, Mathf.Infinity, 0.02f);
            float firstVelocity = velocity;
            // The spring's exact solution after one step: x(t) = (x0 + (v0 + w x0) t) e^(-w t), w = 2 / smoothTime.
            double omega = 2.0 / 0.3;
            double spring = 10.0 + (-10.0 + (omega * -10.0) * 0.02) * Math.Exp(-omega * 0.02);
            float settled = 0f;
            velocity = 0f;
            bool overshot = false;
            for (int i = 0; i < 150; ++i)
            {
                settled = Mathf.SmoothDamp(settled, 10f, ref velocity, 0.3f, Mathf.Infinity, 0.02f);
                overshot |= settled > 10f;
            }
            // With a speed limit of 2 per second, no frame moves further than 2 * 0.02.
            float limited = 0f, fastest = 0f;
            velocity = 0f;
            for (int i = 0; i < 50; ++i)
            {
                float next = Mathf.SmoothDamp(limited, 10f, ref velocity, 0.3f, 2f, 0.02f);
                fastest = Math.Max(fastest, (next - limited) / 0.02f);
                limited = next;
            }
            velocity = 0f;
            float angleStep = Mathf.SmoothDampAngle(350f, 10f, ref velocity, 0.3f, Mathf.Infinity, 0.02f);

            return new Case[] {
                // Vector2
                C("Vector2(x, y)", new Vector2(1f, 2f), new float[] { 1, 2 }),
                C("Vector2 indexer and Set", set2, new float[] { 5, 7 }),
                C("Vector2 index 2 throws", Throws(() => { float f = v2[2]; }), true),
                C("Vector2 named", new object[] { Vector2.zero, Vector2.one, Vector2.up, Vector2.down, Vector2.left,
                                                  Vector2.right }, new float[] { 0, 0, 1, 1, 0, 1, 0, -1, -1, 0, 1, 0 }),
                C("Vector2 + - * / and negation", new object[] { v2 + Vector2.one, v2 - Vector2.one, v2 * 2f, 2f * v2,
                                                                   v2 / 2f, -v2 },
                  new float[] { 4, 5, 2, 3, 6, 8, 6, 8, 1.5f, 2, -3, -4 }),
                C("Vector2 == within 1e-5", v2 == new Vector2(3f, 4.000001f) && v2 != new Vector2(3f, 4.0001f), true),
                C("Vector2 magnitudes", new float[] { v2.magnitude, v2.sqrMagnitude, Vector2.SqrMagnitude(v2) },
                  new float[] { 5, 25, 25 }),
                C("Vector2 normalized and Normalize", new object[] { v2.normalized, normalize2 },
                  new float[] { 0.6f, 0.8f, 0.6f, 0.8f }),
                C("Vector2 normalized of a tiny vector is zero", new Vector2(1e-6f, 0f).normalized, new float[] { 0, 0 }),
                C("Vector2.Dot, Distance, Angle",
                  new float[] { Vector2.Dot(v2, new Vector2(2f, -1f)), Vector2.Distance(v2, Vector2.zero),
                                Vector2.Angle(Vector2.right, new Vector2(1f, 1f)) },
                  new float[] { 2, 5, 45 }, 1e-4),
                C("Vector2.Lerp, clamped", new object[] { Vector2.Lerp(Vector2.zero, v2, 0.25f),
                                                          Vector2.Lerp(Vector2.zero, v2, 2f) },
                  new float[] { 0.75f, 1, 3, 4 }),
                C("Vector2.MoveTowards, and onto the target", new object[] { Vector2.MoveTowards(Vector2.zero, v2, 2.5f),
                                                                            Vector2.MoveTowards(Vector2.zero, v2, 9f) },
                  new float[] { 1.5f, 2, 3, 4 }),
                C("Vector2.Reflect", Vector2.Reflect(new Vector2(1f, -1f), Vector2.up), new float[] { 1, 1 }),
                C("Vector2.Scale", new object[] { Vector2.Scale(v2, new Vector2(2f, 0.5f)), scale2 },
                  new float[] { 6, 2, 6, 2 }),
                C("Vector2.ClampMagnitude", new object[] { Vector2.ClampMagnitude(v2, 2.5f),
                                                           Vector2.ClampMagnitude(v2, 10f) },
                  new float[] { 1.5f, 2, 3, 4 }),
                C("Vector2.Min and Max", new object[] { Vector2.Min(v2, new Vector2(5f, 1f)),
                                                        Vector2.Max(v2, new Vector2(5f, 1f)) },
                  new float[] { 3, 1, 5, 4 }),
                C("Vector2 to Vector3 and back", new object[] { (Vector3)v2, (Vector2)v3 },
                  new float[] { 3, 4, 0, 1, 2 }),
                C("Vector2.ToString", v2.ToString() + " " + new Vector2(0.25f, -1f).ToString("F2"),
                  "(3.0, 4.0) (0.25, -1.00)"),
                C("Vector2 Equals is exact, hashes agree",
                  v2.Equals(new Vector2(3f, 4f)) && !v2.Equals(new Vector2(3f, 4.000001f)) && !v2.Equals(v3) &&
                      v2.GetHashCode() == new Vector2(3f, 4f).GetHashCode(),
                  true),

                // Vector3
                C("Vector3(x, y, z) and (x, y)", new object[] { v3, new Vector3(1f, 2f) },
                  new float[] { 1, 2, 3, 1, 2, 0 }),
                C("Vector3 indexer and Set", set3, new float[] { 5, 6, 8 }),
                C("Vector3 index -1 throws", Throws(() => { float f = v3[-1]; }), true),
                C("Vector3 named", new object[] { Vector3.zero, Vector3.one, Vector3.up, Vector3.down, Vector3.left,
                                                  Vector3.right, Vector3.forward, Vector3.back },
                  new float[] { 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, -1, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1 }),
                C("Vector3 + - * / and negation",
                  new object[] { v3 + Vector3.one, v3 - Vector3.one, v3 * 2f, 2f * v3, v3 / 2f, -v3 },
                  new float[] { 2, 3, 4, 0, 1, 2, 2, 4, 6, 2, 4, 6, 0.5f, 1, 1.5f, -1, -2, -3 }),
                C("Vector3 += as scripts write it", AddUp(v3, 2f, 0.5f), new float[] { 1, 3, 3 }),
                C("Vector3 == within 1e-5", v3 == new Vector3(1f, 2f, 3.000001f) && v3 != new Vector3(1f, 2f, 3.0001f),
                  true),
                C("Vector3 magnitudes",
                  new float[] { new Vector3(3f, 4f, 12f).magnitude, v3.sqrMagnitude, Vector3.Magnitude(v3),
                                Vector3.SqrMagnitude(v3) },
                  new double[] { 13, 14, Math.Sqrt(14), 14 }),
                C("Vector3 normalized, Normalize and Normalize(v)",
                  new object[] { new Vector3(0f, 3f, 4f).normalized, normalize3, Vector3.Normalize(new Vector3(2f, 0f, 0f)) },
                  new float[] { 0, 0.6f, 0.8f, 0, 0, 1, 1, 0, 0 }),
                C("Vector3 normalized of a tiny vector is zero", new Vector3(0f, 1e-6f, 0f).normalized,
                  new float[] { 0, 0, 0 }),
                C("Vector3.Dot and Cross",
                  new object[] { Vector3.Dot(v3, new Vector3(4f, -5f, 6f)), Vector3.Cross(Vector3.right, Vector3.up),
                                 Vector3.Cross(v3, new Vector3(4f, 5f, 6f)) },
                  new float[] { 12, 0, 0, 1, -3, 6, -3 }),
                C("Vector3.Distance and Angle",
                  new float[] { Vector3.Distance(v3, new Vector3(1f, 5f, 7f)), Vector3.Angle(Vector3.up, Vector3.forward),
                                Vector3.Angle(Vector3.up, new Vector3(0f, -2f, 0f)),
                                Vector3.Angle(Vector3.right, new Vector3(1f, 1f, 0f)) },
                  new float[] { 5, 90, 180, 45 }, 1e-3),
                C("Vector3.Lerp, clamped", new object[] { Vector3.Lerp(Vector3.zero, v3, 0.5f),
                                                          Vector3.Lerp(Vector3.zero, v3, -1f) },
                  new float[] { 0.5f, 1, 1.5f, 0, 0, 0 }),
                C("Vector3.Slerp turns the direction",
                  Vector3.Slerp(Vector3.right, Vector3.forward * 3f, 0.5f), new double[] { 2 * s_Half, 0, 2 * s_Half }),
                C("Vector3.MoveTowards, and onto the target",
                  new object[] { Vector3.MoveTowards(Vector3.zero, new Vector3(0f, 3f, 4f), 1f),
                                 Vector3.MoveTowards(Vector3.zero, v3, 4f) },
                  new float[] { 0, 0.6f, 0.8f, 1, 2, 3 }),
                C("Vector3.RotateTowards by at most the angle",
                  Vector3.RotateTowards(Vector3.right, Vector3.forward, (float)(Math.PI / 4), 0f),
                  new double[] { s_Half, 0, s_Half }),
                C("Vector3.Reflect", Vector3.Reflect(new Vector3(1f, -1f, 2f), Vector3.up), new float[] { 1, 1, 2 }),
                C("Vector3.Project, and onto zero",
                  new object[] { Vector3.Project(v3, new Vector3(0f, 2f, 0f)), Vector3.Project(v3, Vector3.zero) },
                  new float[] { 0, 2, 0, 0, 0, 0 }),
                C("Vector3.Scale", new object[] { Vector3.Scale(v3, new Vector3(2f, 0.5f, -1f)), scale3 },
                  new float[] { 2, 1, -3, 2, 1, -3 }),
                C("Vector3.ClampMagnitude", new object[] { Vector3.ClampMagnitude(new Vector3(0f, 3f, 4f), 2.5f),
                                                           Vector3.ClampMagnitude(v3, 10f) },
                  new float[] { 0, 1.5f, 2, 1, 2, 3 }),
                C("Vector3.Min and Max", new object[] { Vector3.Min(v3, new Vector3(3f, 2f, 1f)),
                                                        Vector3.Max(v3, new Vector3(3f, 2f, 1f)) },
                  new float[] { 1, 2, 1, 3, 2, 3 }),
                C("Vector3.ToString", v3.ToString() + " " + new Vector3(0.125f, 0f, -2f).ToString("F3"),
                  "(1.0, 2.0, 3.0) (0.125, 0.000, -2.000)"),
                C("Vector3 Equals is exact, hashes agree",
                  v3.Equals(new Vector3(1f, 2f, 3f)) && !v3.Equals(new Vector3(1f, 2f, 3.000001f)) &&
                      v3.GetHashCode() == new Vector3(1f, 2f, 3f).GetHashCode(),
                  true),

                // Vector4
                C("Vector4(x, y, z, w), (x, y, z) and (x, y)",
                  new object[] { v4, new Vector4(1f, 2f, 3f), new Vector4(1f, 2f) },
                  new float[] { 1, 2, 2, 4, 1, 2, 3, 0, 1, 2, 0, 0 }),
                C("Vector4 indexer and Set", set4, new float[] { 5, 6, 7, 9 }),
                C("Vector4 index 4 throws", Throws(() => { float f = v4[4]; }), true),
                C("Vector4 named", new object[] { Vector4.zero, Vector4.one }, new float[] { 0, 0, 0, 0, 1, 1, 1, 1 }),
                C("Vector4 + - * / and negation",
                  new object[] { v4 + Vector4.one, v4 - Vector4.one, v4 * 2f, 2f * v4, v4 / 2f, -v4 },
                  new float[] { 2, 3, 3, 5, 0, 1, 1, 3, 2, 4, 4, 8, 2, 4, 4, 8, 0.5f, 1, 1, 2, -1, -2, -2, -4 }),
                C("Vector4 == within 1e-5", v4 == new Vector4(1f, 2f, 2f, 4.000001f) && v4 != Vector4.one, true),
                C("Vector4 magnitudes, normalized and Normalize",
                  new object[] { v4.magnitude, v4.sqrMagnitude, v4.normalized, normalize4, Vector4.Normalize(v4) },
                  new float[] { 5, 25, 0.2f, 0.4f, 0.4f, 0.8f, 0.2f, 0.4f, 0.4f, 0.8f, 0.2f, 0.4f, 0.4f, 0.8f }),
                C("Vector4.Dot, Distance", new float[] { Vector4.Dot(v4, Vector4.one), Vector4.Distance(v4, Vector4.zero) },
                  new float[] { 9, 5 }),
                C("Vector4.Lerp, MoveTowards, Project",
                  new object[] { Vector4.Lerp(Vector4.zero, v4, 0.5f), Vector4.MoveTowards(Vector4.zero, v4, 2.5f),
                                 Vector4.Project(v4, new Vector4(0f, 0f, 0f, 2f)) },
                  new float[] { 0.5f, 1, 1, 2, 0.5f, 1, 1, 2, 0, 0, 0, 4 }),
                C("Vector4.Scale, Min and Max",
                  new object[] { Vector4.Scale(v4, new Vector4(2f, 0.5f, -1f, 0f)), scale4,
                                 Vector4.Min(v4, new Vector4(0f, 3f, 3f, 0f)), Vector4.Max(v4, new Vector4(0f, 3f, 3f, 0f)) },
                  new float[] { 2, 1, -2, 0, 2, 1, -2, 0, 0, 2, 2, 0, 1, 3, 3, 4 }),
                C("Vector4 to and from Vector3 and Vector2",
                  new object[] { (Vector4)v3, (Vector3)v4, (Vector4)v2, (Vector2)v4 },
                  new float[] { 1, 2, 3, 0, 1, 2, 2, 3, 4, 0, 0, 1, 2 }),
                C("Vector4.ToString", v4.ToString(), "(1.0, 2.0, 2.0, 4.0)"),

                // Quaternion
                C("Quaternion identity and (x, y, z, w)",
                  new object[] { Quaternion.identity, new Quaternion(1f, 2f, 3f, 4f) },
                  new float[] { 0, 0, 0, 1, 1, 2, 3, 4 }),
                C("Quaternion indexer and Set", setQ, new float[] { 0, 1, 0, 0.5f }),
                C("Quaternion index 4 throws", Throws(() => { float f = turnY[4]; }), true),
                C("Quaternion.Euler of degrees", new object[] { turnY, Quaternion.Euler(new Vector3(90f, 0f, 0f)) },
                  new double[] { 0, s_Half, 0, s_Half, s_Half, 0, 0, s_Half }),
                C("Quaternion.Euler applies z, then x, then y",
                  Quaternion.Euler(90f, 90f, 0f) * Vector3.forward, new float[] { 0, -1, 0 }),
                C("Quaternion eulerAngles, and setting them",
                  new object[] { Quaternion.Euler(10f, 20f, 30f).eulerAngles, setEuler },
                  new double[] { 10, 20, 30, 0, s_Half, 0, s_Half }, 1e-4),
                C("Quaternion * Vector3", new object[] { turnY * Vector3.forward, turnY * new Vector3(1f, 2f, 0f) },
                  new float[] { 1, 0, 0, 0, 2, -1 }),
                C("Quaternion * Quaternion adds turns", turnY * turnY, new float[] { 0, 1, 0, 0 }),
                C("Quaternion * Quaternion applies the right one first",
                  Quaternion.Euler(90f, 0f, 0f) * turnY * Vector3.forward, new float[] { 1, 0, 0 }),
                C("Quaternion.Inverse undoes", new object[] { Quaternion.Inverse(turnY), Quaternion.Inverse(turnY) * turnY },
                  new double[] { 0, -s_Half, 0, s_Half, 0, 0, 0, 1 }),
                C("Quaternion.Dot and Angle",
                  new float[] { Quaternion.Dot(turnY, turnY), Quaternion.Angle(Quaternion.identity, turnY),
                                Quaternion.Angle(turnY, turnY) },
                  new float[] { 1, 90, 0 }, 1e-3),
                C("Quaternion.Lerp and Slerp halfway, clamped",
                  new object[] { Quaternion.Lerp(Quaternion.identity, turnY, 0.5f),
                                 Quaternion.Slerp(Quaternion.identity, turnY, 0.5f),
                                 Quaternion.Slerp(Quaternion.identity, turnY, 3f) },
                  new double[] { 0, s_Sin45Half, 0, s_Cos45Half, 0, s_Sin45Half, 0, s_Cos45Half, 0, s_Half, 0, s_Half }),
                C("Quaternion.RotateTowards by at most the angle, and onto the target",
                  new object[] { Quaternion.Angle(Quaternion.identity, towards30), Quaternion.Angle(towards30, turnY),
                                 Quaternion.RotateTowards(Quaternion.identity, turnY, 120f) },
                  new double[] { 30, 60, 0, s_Half, 0, s_Half }, 1e-3),
                C("Quaternion.AngleAxis and LookRotation agree with Euler",
                  new object[] { Quaternion.AngleAxis(90f, Vector3.up), Quaternion.LookRotation(Vector3.right) },
                  new double[] { 0, s_Half, 0, s_Half, 0, s_Half, 0, s_Half }),
                C("Quaternion == within 1e-6 of the dot product",
                  halfTurnY == Quaternion.Euler(0f, 45.0001f, 0f) && halfTurnY != turnY, true),
                C("Quaternion.ToString", Quaternion.identity.ToString() + " " + turnY.ToString("F3"),
                  "(0.0, 0.0, 0.0, 1.0) (0.000, 0.707, 0.000, 0.707)"),
                C("Quaternion Equals is exact, hashes agree",
                  turnY.Equals(Quaternion.Euler(0f, 90f, 0f)) && !turnY.Equals(halfTurnY) &&
                      turnY.GetHashCode() == Quaternion.Euler(0f, 90f, 0f).GetHashCode(),
                  true),

                // Color
                C("Color(r, g, b, a) and opaque (r, g, b)",
                  new object[] { new Color(0.1f, 0.2f, 0.3f, 0.4f), new Color(0.1f, 0.2f, 0.3f) },
                  new float[] { 0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f, 0.3f, 1 }),
                C("Color indexer", new object[] { indexed, indexed[3] }, new float[] { 0, 0.5f, 0, 1, 1 }),
                C("Color index 4 throws", Throws(() => { float f = indexed[4]; }), true),
                C("Color named",
                  new object[] { Color.red, Color.green, Color.blue, Color.white, Color.black, Color.yellow, Color.cyan,
                                 Color.magenta, Color.gray, Color.grey, Color.clear },
                  new double[] { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 235 / 255.0, 4 / 255.0, 1,
                                 0, 1, 1, 1, 1, 0, 1, 1, 0.5, 0.5, 0.5, 1, 0.5, 0.5, 0.5, 1, 0, 0, 0, 0 }),
                C("Color grayscale", new float[] { Color.white.grayscale, new Color(1f, 0f, 0f).grayscale },
                  new float[] { 1, 0.299f }),
                C("Color + - * /",
                  new object[] { Color.red + Color.blue, Color.white - Color.red, Color.gray * Color.red,
                                 Color.white * 0.5f, 0.5f * Color.white, Color.white / 4f },
                  new float[] { 1, 0, 1, 2, 0, 1, 1, 0, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                                0.5f, 0.25f, 0.25f, 0.25f, 0.25f }),
                C("Color.Lerp, clamped",
                  new object[] { Color.Lerp(Color.red, Color.blue, 0.25f), Color.Lerp(Color.red, Color.blue, 7f) },
                  new float[] { 0.75f, 0, 0.25f, 1, 0, 0, 1, 1 }),
                C("Color == within a small tolerance",
                  Color.red == new Color(1f, 0f, 0.000001f) && Color.red != Color.magenta, true),
                C("Color to and from Vector4",
                  new object[] { (Vector4)new Color(0.1f, 0.2f, 0.3f, 0.4f), (Color)new Vector4(1f, 0f, 0f, 1f) },
                  new float[] { 0.1f, 0.2f, 0.3f, 0.4f, 1, 0, 0, 1 }),
                C("Color.ToString", new Color(1f, 0.5f, 0f).ToString() + " " + Color.red.ToString("F1"),
                  "RGBA(1.000, 0.500, 0.000, 1.000) RGBA(1.0, 0.0, 0.0, 1.0)"),
                C("Color Equals is exact", Color.red.Equals(new Color(1f, 0f, 0f)) && !Color.red.Equals(Color.blue), true),

                // Color32
                C("Color32 to Color divides by 255", (Color)opaque32, new double[] { 1, 0, 128 / 255.0, 1 }),
                C("Color to Color32 clamps and rounds half up",
                  (Color32)new Color(0.5f, 1.5f, -1f, 0.2f), new float[] { 128, 255, 0, 51 }),
                C("Color32.Lerp truncates",
                  Color32.Lerp(new Color32(0, 0, 0, 255), new Color32(255, 255, 10, 255), 0.5f),
                  new float[] { 127, 127, 5, 255 }),
                C("Color32.ToString", opaque32.ToString() + " " + opaque32.ToString("X2"),
                  "RGBA(255, 0, 128, 255) RGBA(FF, 00, 80, FF)"),
                C("Color32 Equals, hashes agree",
                  opaque32.Equals(new Color32(255, 0, 128, 255)) && !opaque32.Equals(new Color32(255, 0, 127, 255)) &&
                      opaque32.GetHashCode() == new Color32(255, 0, 128, 255).GetHashCode(),
                  true),

                // Rect
                C("Rect(x, y, width, height)", rect, new float[] { 10, 20, 200, 40 }),
                C("Rect edges and centre",
                  new object[] { rect.xMin, rect.yMin, rect.xMax, rect.yMax, rect.center, rect.min, rect.max },
                  new float[] { 10, 20, 210, 60, 110, 40, 10, 20, 210, 60 }),
                C("Rect setting an edge keeps the other", edges, new float[] { 0, 20, 210, 80 }),
                C("Rect setting the centre keeps the size", moved, new float[] { -100, -20, 200, 40 }),
                C("Rect setting min and max", corners, new float[] { 0, 0, 50, 60 }),
                C("Rect.MinMaxRect", Rect.MinMaxRect(1f, 2f, 4f, 8f), new float[] { 1, 2, 3, 6 }),
                C("Rect.Contains from the minimum corner up to the maximum edges",
                  new bool[] { rect.Contains(new Vector2(10f, 20f)), rect.Contains(new Vector2(100f, 59.9f)),
                               rect.Contains(new Vector2(210f, 30f)), rect.Contains(new Vector2(50f, 60f)),
                               rect.Contains(new Vector3(50f, 30f, -100f)), rect.Contains(new Vector2(9.9f, 30f)) },
                  new bool[] { true, true, false, false, true, false }),
                C("Rect == is exact", rect == new Rect(10f, 20f, 200f, 40f) && rect != new Rect(10f, 20f, 200f, 40.0001f),
                  true),
                C("Rect.ToString", rect.ToString() + " " + rect.ToString("F0"),
                  "(x:10.00, y:20.00, width:200.00, height:40.00) (x:10, y:20, width:200, height:40)"),
                C("Rect Equals, hashes agree",
                  rect.Equals(new Rect(10f, 20f, 200f, 40f)) && rect.GetHashCode() == new Rect(10f, 20f, 200f, 40f).GetHashCode(),
                  true),

                // Bounds
                C("Bounds(center, size) and its corners",
                  new object[] { box.center, box.extents, box.size, box.min, box.max },
                  new float[] { 1, 2, 3, 1, 2, 3, 2, 4, 6, 0, 0, 0, 2, 4, 6 }),
                C("Bounds SetMinMax, size, min and max",
                  new object[] { minMax.center, minMax.extents, sized.extents, cornered.center, cornered.extents },
                  new float[] { 1, 1, 3, 2, 1, 1, 1, 2, 3, 0, 1, 1, 2, 1, 1 }),
                C("Bounds.Encapsulate a point and a box",
                  new object[] { grown.min, grown.max, merged.min, merged.max },
                  new float[] { -1, -1, -1, 3, 1, 1, -1, -6, -1, 1, 1, 1 }),
                C("Bounds.Expand grows the size", new object[] { expanded.size, expandedAxes.size },
                  new float[] { 4, 4, 4, 4, 2, 6 }),
                C("Bounds.Intersects overlapping boxes only",
                  new bool[] { box.Intersects(new Bounds(new Vector3(2f, 3f, 4f), Vector3.one)),
                               box.Intersects(new Bounds(new Vector3(3f, 2f, 3f), Vector3.one * 2f)),
                               box.Intersects(new Bounds(new Vector3(10f, 0f, 0f), Vector3.one)) },
                  new bool[] { true, false, false }),
                C("Bounds.Contains and SqrDistance",
                  new object[] { box.Contains(new Vector3(2f, 4f, 6f)), box.Contains(new Vector3(2.1f, 0f, 0f)),
                                 box.SqrDistance(new Vector3(4f, 2f, 3f)) },
                  new float[] { 1, 0, 4 }),
                C("Bounds.IntersectRay hits at the distance", new object[] { hit, hitDistance }, new float[] { 1, 4 }),
                C("Bounds == within vector tolerance",
                  box == new Bounds(new Vector3(1f, 2f, 3.000001f), new Vector3(2f, 4f, 6f)) && box != grown, true),
                C("Bounds.ToString", new Bounds(Vector3.zero, Vector3.one * 2f).ToString(),
                  "Center: (0.0, 0.0, 0.0), Extents: (1.0, 1.0, 1.0)"),

                // Ray
                C("Ray(origin, direction) makes the direction unit", new object[] { ray.origin, ray.direction },
                  new float[] { 1, 1, 1, 0, 0, 1 }),
                C("Ray.GetPoint", ray.GetPoint(2.5f), new float[] { 1, 1, 3.5f }),
                C("Ray.ToString", ray.ToString(), "Origin: (1.0, 1.0, 1.0), Dir: (0.0, 0.0, 1.0)"),

                // Matrix4x4
                C("Matrix4x4 identity and zero", new object[] { Matrix4x4.identity, Matrix4x4.zero },
                  new float[] { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0 }),
                C("Matrix4x4 indexers by row and column and by element",
                  new object[] { indexedMatrix.m13, indexedMatrix[13], indexedMatrix.m20, indexedMatrix[2, 0] },
                  new float[] { 7, 7, 5, 5 }),
                C("Matrix4x4 index 16 throws", Throws(() => { float f = indexedMatrix[16]; }), true),
                C("Matrix4x4 rows and columns",
                  new object[] { rows.GetRow(0), rows.GetColumn(3), rows.GetRow(1) },
                  new float[] { 1, 2, 3, 9, 9, 8, 7, 6, 0, 0, 0, 8 }),
                C("Matrix4x4.MultiplyPoint3x4 and MultiplyVector",
                  new object[] { trs.MultiplyPoint3x4(new Vector3(1f, 0f, 0f)), trs.MultiplyVector(new Vector3(1f, 0f, 0f)) },
                  new float[] { 10, 20, 28, 0, 0, -2 }),
                C("Matrix4x4.MultiplyPoint divides by w",
                  new object[] { projection.MultiplyPoint(new Vector3(1f, 1f, -1f)),
                                 projection.MultiplyPoint(new Vector3(0f, 0f, -10f)) },
                  new float[] { 1, 1, -1, 0, 0, 1 }),
                C("Matrix4x4.MultiplyPoint of a point at w 0 is zero",
                  projection.MultiplyPoint(new Vector3(1f, 1f, 0f)), new float[] { 0, 0, 0 }),
                C("Matrix4x4 * Matrix4x4 applies the right one first",
                  (translate * Matrix4x4.Scale(new Vector3(2f, 3f, 4f))).MultiplyPoint3x4(Vector3.one),
                  new float[] { 3, 3, 4 }),
                C("Matrix4x4 * Vector4", Matrix4x4.Scale(new Vector3(2f, 3f, 4f)) * Vector4.one,
                  new float[] { 2, 3, 4, 1 }),
                C("Matrix4x4 inverse undoes", trs * trs.inverse, new float[] { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,
                                                                               0, 1 }),
                C("Matrix4x4 transpose", rows.transpose.GetColumn(0), new float[] { 1, 2, 3, 9 }),
                C("Matrix4x4 == within vector tolerance",
                  trs * trs.inverse == Matrix4x4.identity && trs != Matrix4x4.identity, true),
                C("Matrix4x4.ToString", Matrix4x4.identity.ToString("F1"),
                  "1.0\t0.0\t0.0\t0.0\n0.0\t1.0\t0.0\t0.0\n0.0\t0.0\t1.0\t0.0\n0.0\t0.0\t0.0\t1.0\n"),
                C("Matrix4x4 Equals, hashes agree",
                  trs.Equals(Matrix4x4.TRS(new Vector3(10f, 20f, 30f), turnY, new Vector3(2f, 2f, 2f))) &&
                      !trs.Equals(Matrix4x4.identity) &&
                      Matrix4x4.identity.GetHashCode() == Matrix4x4.Scale(Vector3.one).GetHashCode(),
                  true),

                // Mathf
                C("Mathf constants",
                  new float[] { Mathf.PI, Mathf.Deg2Rad * 180f, Mathf.Rad2Deg * Mathf.PI, Mathf.Infinity,
                                Mathf.NegativeInfinity },
                  new double[] { Math.PI, Math.PI, 180, double.PositiveInfinity, double.NegativeInfinity }),
                C("Mathf.Epsilon is the smallest float", BitConverter.ToInt32(BitConverter.GetBytes(Mathf.Epsilon), 0), 1),
                C("Mathf trigonometry",
                  new float[] { Mathf.Sin(Mathf.PI / 2f), Mathf.Cos(0f), Mathf.Tan(Mathf.PI / 4f), Mathf.Asin(1f),
                                Mathf.Acos(0f), Mathf.Atan(1f), Mathf.Atan2(1f, -1f) },
                  new double[] { 1, 1, 1, Math.PI / 2, Math.PI / 2, Math.PI / 4, 3 * Math.PI / 4 }),
                C("Mathf.Sqrt, Abs, Pow, Exp and logarithms",
                  new float[] { Mathf.Sqrt(2f), Mathf.Abs(-3.5f), Mathf.Abs(-3), Mathf.Pow(2f, 10f), Mathf.Exp(1f),
                                Mathf.Log((float)Math.E), Mathf.Log(8f, 2f), Mathf.Log10(1000f) },
                  new double[] { Math.Sqrt(2), 3.5, 3, 1024, Math.E, 1, 3, 3 }),
                C("Mathf Min and Max, of two and of many",
                  new float[] { Mathf.Min(2f, -1f), Mathf.Min(4, 9), Mathf.Max(2f, -1f), Mathf.Max(4, 9),
                                Mathf.Min(3f, 1f, 2f), Mathf.Max(3f, 1f, 2f), Mathf.Min(3, 1, 2), Mathf.Max(3, 1, 2),
                                Mathf.Min(new float[0]), Mathf.Max(new int[0]) },
                  new float[] { -1, 4, 2, 9, 1, 3, 1, 3, 0, 0 }),
                C("Mathf Ceil, Floor, Round and their integer forms",
                  new float[] { Mathf.Ceil(1.2f), Mathf.Floor(-1.2f), Mathf.Round(2.5f), Mathf.Round(3.5f),
                                Mathf.Round(-1.6f), Mathf.CeilToInt(1.2f), Mathf.FloorToInt(-1.2f), Mathf.RoundToInt(2.6f),
                                Mathf.RoundToInt(0.5f) },
                  new float[] { 2, -2, 2, 4, -2, 2, -2, 3, 0 }),
                C("Mathf.Sign", new float[] { Mathf.Sign(-2f), Mathf.Sign(0f), Mathf.Sign(3f) }, new float[] { -1, 1, 1 }),
                C("Mathf.Clamp and Clamp01",
                  new float[] { Mathf.Clamp(5f, 0f, 3f), Mathf.Clamp(-5f, 0f, 3f), Mathf.Clamp(2f, 0f, 3f),
                                Mathf.Clamp(7, 1, 4), Mathf.Clamp01(-1f), Mathf.Clamp01(0.25f), Mathf.Clamp01(3f) },
                  new float[] { 3, 0, 2, 4, 0, 0.25f, 1 }),
                C("Mathf.Lerp, clamped, and LerpAngle the short way",
                  new float[] { Mathf.Lerp(0f, 10f, 0.25f), Mathf.Lerp(0f, 10f, 2f), Mathf.LerpAngle(350f, 10f, 0.5f),
                                Mathf.LerpAngle(10f, 350f, 0.25f) },
                  new float[] { 2.5f, 10, 360, 5 }),
                C("Mathf.InverseLerp", new float[] { Mathf.InverseLerp(10f, 20f, 15f), Mathf.InverseLerp(20f, 10f, 12f),
                                                     Mathf.InverseLerp(10f, 20f, 30f), Mathf.InverseLerp(5f, 5f, 7f) },
                  new float[] { 0.5f, 0.8f, 1, 0 }),
                C("Mathf.MoveTowards and MoveTowardsAngle",
                  new float[] { Mathf.MoveTowards(0f, 10f, 3f), Mathf.MoveTowards(0f, 1f, 3f), Mathf.MoveTowards(5f, -5f, 3f),
                                Mathf.MoveTowardsAngle(350f, 10f, 5f), Mathf.MoveTowardsAngle(350f, 10f, 50f) },
                  new float[] { 3, 1, 2, 355, 370 }),
                C("Mathf.SmoothStep eases", new float[] { Mathf.SmoothStep(0f, 10f, 0.5f), Mathf.SmoothStep(0f, 10f, 0.25f),
                                                          Mathf.SmoothStep(0f, 10f, 2f) },
                  new float[] { 5, 1.5625f, 10 }),
                C("Mathf.Approximately", new bool[] { Mathf.Approximately(1f, 1.0000001f), Mathf.Approximately(1f, 1.001f),
                                                      Mathf.Approximately(0f, Mathf.Epsilon) },
                  new bool[] { true, false, true }),
                C("Mathf.SmoothDamp's first step follows the critically damped spring", firstStep, spring, 5e-3),
                C("Mathf.SmoothDamp speeds up, settles without overshooting, and keeps to the speed limit",
                  new object[] { firstVelocity > 0f, overshot, settled, fastest <= 2.001f, limited > 1.5f },
                  new object[] { true, false, 10f, true, true }, 1e-3),
                C("Mathf.SmoothDampAngle goes the short way", angleStep > 350f, true),
                C("Mathf.Repeat", new float[] { Mathf.Repeat(370f, 360f), Mathf.Repeat(-10f, 360f), Mathf.Repeat(5f, 0f) },
                  new float[] { 10, 350, 0 }),
                C("Mathf.PingPong", new float[] { Mathf.PingPong(3f, 2f), Mathf.PingPong(5f, 2f), Mathf.PingPong(1f, 0f) },
                  new float[] { 1, 1, 0 }),
                C("Mathf.DeltaAngle", new float[] { Mathf.DeltaAngle(350f, 10f), Mathf.DeltaAngle(10f, 350f),
                                                    Mathf.DeltaAngle(0f, 180f), Mathf.DeltaAngle(0f, 720f) },
                  new float[] { 20, -20, 180, 0 }),
            };
        }

        // transform.position += Vector3.up * speed * Time.deltaTime, on a local.
        static Vector3 AddUp(Vector3 position, float speed, float deltaTime)
        {
            position += Vector3.up * speed * deltaTime;
            return position;
        }

        // Every value of a row as a flat list of numbers (bools as 0 and 1).
        static void Flatten(object value, List<double> into)
        {
            if (value is float) into.Add((float)value);
            else if (value is double) into.Add((double)value);
            else if (value is int) into.Add((int)value);
            else if (value is bool) into.Add((bool)value ? 1 : 0);
            else if (value is Vector2) { Vector2 v = (Vector2)value; into.Add(v.x); into.Add(v.y); }
            else if (value is Vector3) { Vector3 v = (Vector3)value; into.Add(v.x); into.Add(v.y); into.Add(v.z); }
            else if (value is Vector4) { Vector4 v = (Vector4)value; for (int i = 0; i < 4; ++i) into.Add(v[i]); }
            else if (value is Quaternion) { Quaternion q = (Quaternion)value; for (int i = 0; i < 4; ++i) into.Add(q[i]); }
            else if (value is Color) { Color c = (Color)value; for (int i = 0; i < 4; ++i) into.Add(c[i]); }
            else if (value is Color32) { Color32 c = (Color32)value; into.Add(c.r); into.Add(c.g); into.Add(c.b); into.Add(c.a); }
            else if (value is Rect) { Rect r = (Rect)value; into.Add(r.x); into.Add(r.y); into.Add(r.width); into.Add(r.height); }
            else if (value is Matrix4x4) { Matrix4x4 m = (Matrix4x4)value; for (int i = 0; i < 16; ++i) into.Add(m[i]); }
            else if (value is System.Collections.IEnumerable)
                foreach (object element in (System.Collections.IEnumerable)value)
                    Flatten(element, into);
            else throw new ArgumentException("no flat form for " + value.GetType());
        }

        static string Show(List<double> values)
        {
            string[] parts = new string[values.Count];
            for (int i = 0; i < values.Count; ++i)
                parts[i] = values[i].ToString("R", CultureInfo.InvariantCulture);
            return "[" + string.Join(", ", parts) + "]";
        }

        // Equal strings, or numbers that agree within the tolerance (relative above 1).
        static bool Holds(Case c, out string shown)
        {
            if (c.actual is string)
            {
                shown = "\"" + c.actual + "\" instead of \"" + c.expected + "\"";
                return (string)c.actual == (string)c.expected;
            }
            List<double> actual = new List<double>(), expected = new List<double>();
            Flatten(c.actual, actual);
            Flatten(c.expected, expected);
            shown = Show(actual) + " instead of " + Show(expected);
            if (actual.Count != expected.Count)
                return false;
            for (int i = 0; i < actual.Count; ++i)
            {
                if (actual[i] == expected[i])
                    continue;
                if (!(Math.Abs(actual[i] - expected[i]) <= c.tolerance * Math.Max(1.0, Math.Abs(expected[i]))))
                    return false;
            }
            return true;
        }

        public static int Run()
        {
            Case[] cases = Table();
            int failed = 0;
            foreach (Case c in cases)
            {
                string shown;
                if (Holds(c, out shown))
                    continue;
                ++failed;
                Debug.LogError("ValueTypeCases: " + c.name + ": " + shown);
            }
            Debug.Log("ValueTypeCases: " + cases.Length + " cases, " + failed + " failed");
            return failed;
        }
    }
}
