// The managed half of the GUI benchmark: a GUILayout window holding 100 labelled buttons in the game skin.
using TavixEngine;

namespace GUIBench
{
    public class ButtonWindow : MonoBehaviour
    {
        public const int kButtons = 100;
        string[] m_Labels;
        Rect m_Window = new Rect(0, 0, 200, 10);
        // Where the last repaint put each button, in the window.
        readonly float[] m_Rects = new float[kButtons * 4];

        void Awake()
        {
            m_Labels = new string[kButtons];
            for (int i = 0; i < kButtons; ++i)
                m_Labels[i] = "Button " + i;
        }

        void OnGUI()
        {
            m_Window = GUILayout.Window(1, m_Window, DoWindow, "Bench");
        }

        void DoWindow(int id)
        {
            bool repaint = Event.current.type == EventType.Repaint;
            for (int i = 0; i < kButtons; ++i)
            {
                GUILayout.Button(m_Labels[i]);
                if (repaint)
                {
                    Rect r = GUILayoutUtility.GetLastRect();
                    m_Rects[i * 4] = r.x;
                    m_Rects[i * 4 + 1] = r.y;
                    m_Rects[i * 4 + 2] = r.width;
                    m_Rects[i * 4 + 3] = r.height;
                }
            }
        }

        // The window's rectangle, then each button's.
        public float[] Rects()
        {
            float[] all = new float[4 + m_Rects.Length];
            all[0] = m_Window.x;
            all[1] = m_Window.y;
            all[2] = m_Window.width;
            all[3] = m_Window.height;
            m_Rects.CopyTo(all, 4);
            return all;
        }
    }
}
