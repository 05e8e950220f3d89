// Behaviours laid out by GUILayout, for the tests that check the rectangles the layout hands out. The blocks have
// fixed sizes, so no rectangle depends on a font.
using System;
using System.Collections.Generic;
using TavixEngine;

namespace Probes
{
    public class LayoutProbe : MonoBehaviour
    {
        // Which arrangement OnGUI lays out (see OnGUI).
        public int arrangement;
        readonly List<float> m_Rects = new List<float>();
        float[] m_Painted = new float[0];
        Rect m_Window = new Rect(10, 10, 50, 40);
        GUIStyle m_WindowStyle;

        // A block of a fixed size with the same margin on every side.
        static GUIStyle Block(float width, float height, int margin, bool stretch)
        {
            GUIStyle style = new GUIStyle();
            style.fixedWidth = width;
            style.fixedHeight = height;
            style.margin = new RectOffset(margin, margin, margin, margin);
            style.stretchWidth = stretch;
            return style;
        }

        static readonly GUIStyle s_A = Block(40, 20, 4, false);
        static readonly GUIStyle s_B = Block(60, 10, 6, true);
        static readonly GUIStyle s_RowA = Block(40, 20, 5, false);
        static readonly GUIStyle s_RowB = Block(50, 30, 5, false);
        static readonly GUIStyle s_Share = Block(30, 10, 0, true);
        static readonly GUIStyle s_Tight = Block(40, 10, 0, false);
        static readonly GUIStyle s_Fixed = Block(30, 10, 0, false);
        static readonly GUIStyle s_Wide = Block(80, 20, 2, false);
        static readonly GUIStyle s_Narrow = Block(30, 10, 2, true);

        // Notes where the last entry went, outside the layout event.
        void Note() { Note(GUILayoutUtility.GetLastRect()); }
        void Note(Rect r)
        {
            if (Event.current.type == EventType.Layout)
                return;
            m_Rects.Add(r.x);
            m_Rects.Add(r.y);
            m_Rects.Add(r.width);
            m_Rects.Add(r.height);
        }

        void OnGUI()
        {
            if (Event.current.type != EventType.Layout)
                m_Rects.Clear();
            switch (arrangement)
            {
            case 0:
                // A column: margins between entries collapse to the larger one; a stretching entry is as wide as
                // the screen less its margins; a space; an entry made wider by an option.
                GUILayout.Label("", s_A); Note();
                GUILayout.Label("", s_B); Note();
                GUILayout.Space(7);
                GUILayout.Label("", s_A, GUILayout.Width(100)); Note();
                break;
            case 1:
                // A row 300 wide: a flexible space pushes the second entry to the far end.
                GUILayout.BeginHorizontal(GUILayout.Width(300));
                GUILayout.Label("", s_RowA); Note();
                GUILayout.FlexibleSpace();
                GUILayout.Label("", s_RowB); Note();
                GUILayout.EndHorizontal(); Note();
                break;
            case 2:
                // Two stretching entries share what a row 200 wide has left after them and a space; in a row too
                // narrow, an entry with a smaller minimum gives way first.
                GUILayout.BeginHorizontal(GUILayout.Width(200));
                GUILayout.Label("", s_Share); Note();
                GUILayout.Space(20);
                GUILayout.Label("", s_Share); Note();
                GUILayout.EndHorizontal();
                GUILayout.BeginHorizontal(GUILayout.Width(50));
                GUILayout.Label("", s_Tight, GUILayout.MinWidth(10)); Note();
                GUILayout.Label("", s_Fixed); Note();
                GUILayout.EndHorizontal();
                break;
            case 3:
                // A window that its entries make larger than it was asked to be.
                if (m_WindowStyle == null)
                {
                    m_WindowStyle = new GUIStyle();
                    m_WindowStyle.padding = new RectOffset(3, 3, 15, 4);
                }
                m_Window = GUILayout.Window(5, m_Window, DoWindow, "", m_WindowStyle);
                break;
            case 4:
                // The repaint has an entry the layout event did not have.
                GUILayout.Label("", s_A); Note();
                if (Event.current.type == EventType.Repaint)
                    Note(GUILayoutUtility.GetRect(10, 10));
                break;
            }
            if (Event.current.type == EventType.Repaint && arrangement != 3)
                m_Painted = m_Rects.ToArray();
        }

        void DoWindow(int id)
        {
            if (Event.current.type != EventType.Repaint)
                Trace.Add(Event.current.type.ToString());
            if (Event.current.type != EventType.Layout)
                m_Rects.Clear();
            if (GUILayout.Button("", s_Wide))
                Trace.Add("wide");
            Note();
            if (GUILayout.Button("", s_Narrow))
                Trace.Add("narrow");
            Note();
            if (Event.current.type == EventType.Repaint)
                m_Painted = m_Rects.ToArray();
        }

        // The rectangles of the last repaint, four floats each, and the window's.
        public float[] Rects() { return m_Painted; }
        public float[] Window() { return new float[] { m_Window.x, m_Window.y, m_Window.width, m_Window.height }; }
    }
}
