// The demo's walker: its character controller walks to and fro along the x axis with SimpleMove, over a low step, and
// the script logs the first thing it touches and the first time it stands on the step.
using TavixEngine;

namespace Demo
{
    public class Walker : MonoBehaviour
    {
        const float kSpeed = 1.5f;
        const float kTurnAt = 3.0f;
        float m_Direction = 1.0f;
        bool m_Touched;
        bool m_Climbed;

        void Update()
        {
            CharacterController controller = (CharacterController)collider;
            if (controller == null)
                return;
            float x = transform.position.x;
            if (x > kTurnAt)
                m_Direction = -1.0f;
            else if (x < -kTurnAt)
                m_Direction = 1.0f;
            controller.SimpleMove(new Vector3(kSpeed * m_Direction, 0, 0));
        }

        void OnControllerColliderHit(ControllerColliderHit hit)
        {
            string name = hit.gameObject != null ? hit.gameObject.name : "nothing";
            if (!m_Touched)
            {
                m_Touched = true;
                Debug.Log("Walker: first touched " + name);
            }
            if (!m_Climbed && name == "Step" && hit.normal.y > 0.7f)
            {
                m_Climbed = true;
                Debug.Log("Walker: climbed the Step");
            }
        }
    }
}
