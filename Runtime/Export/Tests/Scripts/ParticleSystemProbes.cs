// Probes of the ParticleSystem bindings, answered as numbers.
using System;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // startDelay, loop, playOnAwake, time, duration, playbackSpeed, enableEmission, emissionRate, startSpeed,
        // startSize, startRotation, startLifetime, gravityModifier, startColor (4), isPlaying, particleCount.
        public static float[] ParticleSettings(ParticleSystem p)
        {
            Color c = p.startColor;
            return new float[] { p.startDelay, p.loop ? 1 : 0, p.playOnAwake ? 1 : 0, p.time, p.duration,
                                 p.playbackSpeed, p.enableEmission ? 1 : 0, p.emissionRate, p.startSpeed,
                                 p.startSize, p.startRotation, p.startLifetime, p.gravityModifier, c.r, c.g, c.b, c.a,
                                 p.isPlaying ? 1 : 0, p.particleCount };
        }

        public static void SetParticleSettings(ParticleSystem p, float[] v)
        {
            p.startDelay = v[0]; p.loop = v[1] != 0; p.playOnAwake = v[2] != 0; p.time = v[3];
            p.playbackSpeed = v[5]; p.enableEmission = v[6] != 0; p.emissionRate = v[7]; p.startSpeed = v[8];
            p.startSize = v[9]; p.startRotation = v[10]; p.startLifetime = v[11]; p.gravityModifier = v[12];
            Color c = new Color(); c.r = v[13]; c.g = v[14]; c.b = v[15]; c.a = v[16];
            p.startColor = c;
        }

        // Plays, emits count particles, simulates t seconds; answers particleCount, isPlaying and IsAlive.
        public static float[] PlayEmitSimulate(ParticleSystem p, int count, float t)
        {
            p.Play();
            p.Emit(count);
            p.Simulate(t);
            return new float[] { p.particleCount, p.isPlaying ? 1 : 0, p.IsAlive() ? 1 : 0 };
        }

        public static void PauseStopClear(ParticleSystem p) { p.Pause(); p.Stop(); p.Clear(); }

        // Sets particles of the given lifetimes (size: the count asked for), then reads them back: for each particle
        // its lifetime and size, after the count.
        public static float[] RoundTripParticles(ParticleSystem p, float[] lifetimes, int size, int readLength)
        {
            ParticleSystem.Particle[] particles = new ParticleSystem.Particle[lifetimes.Length];
            for (int i = 0; i < lifetimes.Length; ++i)
            {
                particles[i].lifetime = lifetimes[i];
                particles[i].size = i + 1;
                particles[i].position = new Vector3(i, 2 * i, 3 * i);
                particles[i].color = new Color32(10, 20, 30, 40);
            }
            p.SetParticles(particles, size);
            ParticleSystem.Particle[] back = new ParticleSystem.Particle[readLength];
            int n = p.GetParticles(back);
            float[] result = new float[1 + 2 * n];
            result[0] = n;
            for (int i = 0; i < n; ++i)
            {
                result[1 + 2 * i] = back[i].lifetime;
                result[2 + 2 * i] = back[i].size;
            }
            return result;
        }

        // Sets particles from an array of the given length (lifetimes 1) with the size asked for, then reads into an
        // array of readLength: the count after setting, then what GetParticles returned.
        public static float[] SetAndGetCounts(ParticleSystem p, int length, int size, int readLength)
        {
            ParticleSystem.Particle[] particles = new ParticleSystem.Particle[length];
            for (int i = 0; i < length; ++i)
                particles[i].lifetime = 1;
            p.SetParticles(particles, size);
            return new float[] { p.particleCount, p.GetParticles(new ParticleSystem.Particle[readLength]) };
        }

        // Gives the renderer the mesh; answers whether it reads back as that mesh.
        public static bool SetRendererMesh(ParticleSystemRenderer r, Mesh m)
        {
            r.mesh = m;
            return r.mesh == m;
        }

        // renderMode, lengthScale, velocityScale, cameraVelocityScale, maxParticleSize.
        public static float[] ParticleRendererSettings(ParticleSystemRenderer r, float[] v)
        {
            r.renderMode = (ParticleSystemRenderMode)(int)v[0]; r.lengthScale = v[1]; r.velocityScale = v[2];
            r.cameraVelocityScale = v[3]; r.maxParticleSize = v[4];
            return new float[] { (int)r.renderMode, r.lengthScale, r.velocityScale, r.cameraVelocityScale,
                                 r.maxParticleSize, r.mesh == null ? 0 : 1 };
        }
    }
}
