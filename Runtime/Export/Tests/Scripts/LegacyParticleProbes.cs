// Probes of the legacy particle, line and trail renderer bindings, answered as numbers.
using System;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Sets the emitter's settings from v, reads them back: minSize, maxSize, minEnergy, maxEnergy, minEmission,
        // maxEmission, angularVelocity, rndAngularVelocity, emitterVelocityScale, worldVelocity.y, useWorldSpace,
        // rndRotation, emit, enabled.
        public static float[] EmitterSettings(ParticleEmitter e, float[] v)
        {
            e.minSize = v[0]; e.maxSize = v[1]; e.minEnergy = v[2]; e.maxEnergy = v[3]; e.minEmission = v[4];
            e.maxEmission = v[5]; e.angularVelocity = v[6]; e.rndAngularVelocity = v[7];
            e.emitterVelocityScale = v[8]; e.worldVelocity = new Vector3(0, v[9], 0); e.useWorldSpace = v[10] != 0;
            e.rndRotation = v[11] != 0; e.emit = v[12] != 0; e.enabled = v[13] != 0;
            return new float[] { e.minSize, e.maxSize, e.minEnergy, e.maxEnergy, e.minEmission, e.maxEmission,
                                 e.angularVelocity, e.rndAngularVelocity, e.emitterVelocityScale, e.worldVelocity.y,
                                 e.useWorldSpace ? 1 : 0, e.rndRotation ? 1 : 0, e.emit ? 1 : 0, e.enabled ? 1 : 0 };
        }

        // Writes particles of the given energies (rotation 90, angular velocity 45, colour (1, 0.5, 0, 1)), reads
        // them back: the count, then per particle energy, start energy, rotation, angular velocity, colour g.
        public static float[] EmitterParticles(ParticleEmitter e, float[] energies)
        {
            Particle[] particles = new Particle[energies.Length];
            for (int i = 0; i < energies.Length; ++i)
            {
                particles[i].position = new Vector3(i, 0, 0);
                particles[i].size = 1;
                particles[i].rotation = 90;
                particles[i].angularVelocity = 45;
                particles[i].energy = energies[i];
                particles[i].startEnergy = 1;
                particles[i].color = new Color(1, 0.5f, 0, 1);
            }
            e.particles = particles;
            Particle[] back = e.particles;
            float[] result = new float[1 + 5 * back.Length];
            result[0] = e.particleCount;
            for (int i = 0; i < back.Length; ++i)
            {
                result[1 + 5 * i] = back[i].energy;
                result[2 + 5 * i] = back[i].startEnergy;
                result[3 + 5 * i] = back[i].rotation;
                result[4 + 5 * i] = back[i].angularVelocity;
                result[5 + 5 * i] = back[i].color.g;
            }
            return result;
        }

        // Emits count particles, one more given by value, simulates, then clears: the counts after each step.
        public static float[] EmitterCalls(ParticleEmitter e, int count)
        {
            e.Emit(count);
            float afterEmit = e.particleCount;
            e.Emit(new Vector3(1, 2, 3), Vector3.zero, 0.5f, 2, new Color(0, 1, 0, 1), 30, 0);
            float afterOne = e.particleCount;
            Particle last = e.particles[e.particleCount - 1];
            e.Simulate(0.1f);
            float afterSimulate = e.particleCount;
            e.ClearParticles();
            return new float[] { afterEmit, afterOne, last.position.z, last.rotation, last.color.g, afterSimulate,
                                 e.particleCount };
        }

        // Sets the colour keys; answers the first key's red and alpha and the fifth's green.
        public static float[] AnimatorColors(ParticleAnimator a, int length)
        {
            Color[] keys = new Color[length];
            for (int i = 0; i < length; ++i)
                keys[i] = new Color(0.2f * i, 0.5f, 1 - 0.2f * i, 0.25f);
            a.colorAnimation = keys;
            Color[] back = a.colorAnimation;
            return new float[] { back.Length, back[0].r, back[0].a, back[4].r };
        }

        public static void AnimatorNullColors(ParticleAnimator a) { a.colorAnimation = null; }

        // Sets and reads the animator's plain fields and autodestruct.
        public static float[] AnimatorSettings(ParticleAnimator a)
        {
            a.doesAnimateColor = false; a.sizeGrow = 0.5f; a.damping = 0.25f; a.force = new Vector3(0, -9, 0);
            a.rndForce = new Vector3(1, 2, 3); a.worldRotationAxis = new Vector3(0, 1, 0);
            a.localRotationAxis = new Vector3(1, 0, 0); a.autodestruct = true;
            return new float[] { a.doesAnimateColor ? 1 : 0, a.sizeGrow, a.damping, a.force.y, a.rndForce.z,
                                 a.worldRotationAxis.y, a.localRotationAxis.x, a.autodestruct ? 1 : 0 };
        }

        // Sets tiles and cycles from v; answers them and the tile table's length and first rectangle's y.
        public static float[] RendererTiles(ParticleRenderer r, float[] v)
        {
            r.particleRenderMode = (int)v[0]; r.uvAnimationXTile = (int)v[1]; r.uvAnimationYTile = (int)v[2];
            r.uvAnimationCycles = v[3]; r.lengthScale = v[4]; r.maxParticleSize = v[5];
            Rect[] tiles = r.uvTiles;
            return new float[] { r.particleRenderMode, r.uvAnimationXTile, r.uvAnimationYTile, r.uvAnimationCycles,
                                 r.lengthScale, r.maxParticleSize, tiles.Length, tiles.Length > 0 ? tiles[0].y : -1 };
        }

        public static float[] RendererSetTiles(ParticleRenderer r, int count)
        {
            Rect[] tiles = count < 0 ? null : new Rect[count];
            for (int i = 0; i < count; ++i)
                tiles[i] = new Rect(i, 0, 1, 1);
            r.uvTiles = tiles;
            return new float[] { r.uvTiles.Length };
        }

        public static float[] TrailSettings(TrailRenderer t)
        {
            t.time = 2; t.startWidth = 0.5f; t.endWidth = 0.25f; t.autodestruct = true;
            return new float[] { t.time, t.startWidth, t.endWidth, t.autodestruct ? 1 : 0 };
        }

        // The script way of drawing a line: count points along x, coloured, wide, in local space.
        public static void DrawLine(LineRenderer l, int count)
        {
            l.SetVertexCount(count);
            for (int i = 0; i < count; ++i)
                l.SetPosition(i, new Vector3(i, 0, 0));
            l.SetWidth(0.25f, 0.5f);
            l.SetColors(new Color(1, 0.5f, 0, 1), new Color(0, 0, 1, 0.2f));
            l.useWorldSpace = false;
        }

        public static float[] LineSpace(LineRenderer l) { return new float[] { l.useWorldSpace ? 1 : 0 }; }
    }
}
