// Probes of the Input bindings: each answers as numbers or texts, with a refused call answered by
// its exception's class and message, so a table of cases reads back in one call per case.
using System;
using System.Collections.Generic;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static string Outcome(Func<bool> query)
        {
            try
            {
                return query() ? "true" : "false";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ": " + e.Message;
            }
        }

        // which: 0 held, 1 pressed this frame, 2 released this frame.
        public static string KeyByCode(int code, int which)
        {
            KeyCode key = (KeyCode)code;
            return Outcome(() => which == 0 ? Input.GetKey(key) : which == 1 ? Input.GetKeyDown(key) : Input.GetKeyUp(key));
        }

        public static string KeyByName(string name, int which)
        {
            return Outcome(() => which == 0 ? Input.GetKey(name) : which == 1 ? Input.GetKeyDown(name) : Input.GetKeyUp(name));
        }

        public static string MouseButton(int button, int which)
        {
            return Outcome(() => which == 0 ? Input.GetMouseButton(button)
                                 : which == 1 ? Input.GetMouseButtonDown(button) : Input.GetMouseButtonUp(button));
        }

        // GetAxis, GetAxisRaw, then GetButton, GetButtonDown, GetButtonUp as 0 or 1.
        public static float[] AxisReadings(string name)
        {
            return new float[] { Input.GetAxis(name), Input.GetAxisRaw(name), Input.GetButton(name) ? 1 : 0,
                                 Input.GetButtonDown(name) ? 1 : 0, Input.GetButtonUp(name) ? 1 : 0 };
        }

        // anyKey, anyKeyDown, mouse position x, y, z.
        public static float[] PointerReadings()
        {
            Vector3 mouse = Input.mousePosition;
            return new float[] { Input.anyKey ? 1 : 0, Input.anyKeyDown ? 1 : 0, mouse.x, mouse.y, mouse.z };
        }

        public static string[] TextReadings() { return new string[] { Input.inputString, Input.compositionString }; }

        public static void SetTextOptions(bool eat, int mode, float x, float y)
        {
            Input.eatKeyPressOnTextFieldFocus = eat;
            Input.imeCompositionMode = (IMECompositionMode)mode;
            Vector2 cursor;
            cursor.x = x;
            cursor.y = y;
            Input.compositionCursorPos = cursor;
        }

        // eatKeyPressOnTextFieldFocus, imeCompositionMode, compositionCursorPos x and y, imeIsSelected.
        public static float[] TextOptions()
        {
            Vector2 cursor = Input.compositionCursorPos;
            return new float[] { Input.eatKeyPressOnTextFieldFocus ? 1 : 0, (int)Input.imeCompositionMode, cursor.x,
                                 cursor.y, Input.imeIsSelected ? 1 : 0 };
        }

        public static string[] JoystickNames() { return Input.GetJoystickNames(); }

        public static void ResetInputAxes() { Input.ResetInputAxes(); }

        // The fixed answers of the sensors this player lacks, in one list of numbers.
        public static float[] SensorReadings()
        {
            List<float> values = new List<float>();
            Vector3 acceleration = Input.acceleration;
            values.AddRange(new float[] { acceleration.x, acceleration.y, acceleration.z });
            values.AddRange(new float[] { Input.accelerationEventCount, Input.touchCount, Input.deviceOrientation,
                                          Input.isGyroAvailable ? 1 : 0, Input.multiTouchEnabled ? 1 : 0 });
            Gyroscope gyro = Input.gyro;
            foreach (Vector3 v in new Vector3[] { gyro.rotationRate, gyro.rotationRateUnbiased, gyro.gravity,
                                                  gyro.userAcceleration })
                values.AddRange(new float[] { v.x, v.y, v.z });
            Quaternion attitude = gyro.attitude;
            values.AddRange(new float[] { attitude.x, attitude.y, attitude.z, attitude.w });
            gyro.enabled = true;
            gyro.updateInterval = 0.5f;
            values.AddRange(new float[] { gyro.enabled ? 1 : 0, gyro.updateInterval });
            Vector3 raw = Compass.rawVector;
            Compass.enabled = true;
            values.AddRange(new float[] { Compass.magneticHeading, Compass.trueHeading, (float)Compass.timestamp, raw.x,
                                          raw.y, raw.z, Compass.enabled ? 1 : 0 });
            LocationService.Start();
            values.AddRange(new float[] { LocationService.isEnabledByUser ? 1 : 0, (int)LocationService.status });
            return values.ToArray();
        }

        // Every field of the last location fix.
        public static double[] LastLocation()
        {
            LocationInfo fix = LocationService.lastData;
            return new double[] { fix.m_Latitude, fix.m_Longitude, fix.m_Altitude, fix.m_HorizontalAccuracy,
                                  fix.m_VerticalAccuracy, fix.m_Timestamp };
        }

        public static string TouchAt(int index)
        {
            return Outcome(() => { Input.GetTouch(index); return true; });
        }

        public static string AccelerationEventAt(int index)
        {
            return Outcome(() => { Input.GetAccelerationEvent(index); return true; });
        }
    }
}
