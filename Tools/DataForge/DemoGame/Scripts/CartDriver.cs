// The demo's cart: the script drives its rear wheels with motor torque up to a walking pace and holds its front wheels
// turned, so the cart drives round a loop. Once a second it logs how far it has driven and how fast its rear wheels
// turn.
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class CartDriver : MonoBehaviour
    {
        const float kMotorTorque = 60.0f;
        const float kSteerAngle = -30.0f;
        const float kTopSpeed = 3.0f;
        WheelCollider[] m_Front;
        WheelCollider[] m_Rear;
        Vector3 m_Last;
        float m_Driven;
        float m_NextReport = 1.0f;

        void Start()
        {
            Component[] wheels = gameObject.GetComponentsInChildren(typeof(WheelCollider), false);
            int front = 0;
            foreach (Component wheel in wheels)
                if (wheel.transform.localPosition.z > 0)
                    front++;
            m_Front = new WheelCollider[front];
            m_Rear = new WheelCollider[wheels.Length - front];
            int f = 0, r = 0;
            foreach (Component wheel in wheels)
            {
                if (wheel.transform.localPosition.z > 0)
                    m_Front[f++] = (WheelCollider)wheel;
                else
                    m_Rear[r++] = (WheelCollider)wheel;
            }
            m_Last = transform.position;
        }

        void FixedUpdate()
        {
            float speed = rigidbody.velocity.magnitude;
            foreach (WheelCollider wheel in m_Front)
                wheel.steerAngle = kSteerAngle;
            foreach (WheelCollider wheel in m_Rear)
                wheel.motorTorque = speed < kTopSpeed ? kMotorTorque : 0.0f;

            Vector3 position = transform.position;
            Vector3 moved = position - m_Last;
            moved.y = 0;
            m_Driven += moved.magnitude;
            m_Last = position;
            if (Time.fixedTime + 0.001f < m_NextReport)
                return;
            m_NextReport += 1.0f;
            float rpm = 0;
            foreach (WheelCollider wheel in m_Rear)
                rpm += wheel.rpm / m_Rear.Length;
            Debug.Log("CartDriver: drove " + Text(m_Driven) + " units, rear wheels at " + Text(rpm) + " rpm");
        }

        static string Text(float value)
        {
            return value.ToString("0.00", CultureInfo.InvariantCulture);
        }
    }
}
