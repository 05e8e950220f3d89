// Scroll views and scrollbars. A scroll view shows part of a larger view rectangle through its position: the
// scrollbars it needs (one may narrow the view enough to need the other) move the shown part, and so does the mouse
// wheel over it. The scroll position runs from 0 to the view's size less what is shown.
using System;
using System.Collections.Generic;

namespace TavixEngine
{
    public sealed partial class GUISkin
    {
        [SerializeField] GUIStyle m_horizontalScrollbar = new GUIStyle();
        [SerializeField] GUIStyle m_horizontalScrollbarThumb = new GUIStyle();
        [SerializeField] GUIStyle m_verticalScrollbar = new GUIStyle();
        [SerializeField] GUIStyle m_verticalScrollbarThumb = new GUIStyle();
        [SerializeField] GUIStyle m_ScrollView = new GUIStyle();

        public GUIStyle horizontalScrollbar { get { return m_horizontalScrollbar; } set { m_horizontalScrollbar = value; } }
        public GUIStyle horizontalScrollbarThumb { get { return m_horizontalScrollbarThumb; } set { m_horizontalScrollbarThumb = value; } }
        public GUIStyle verticalScrollbar { get { return m_verticalScrollbar; } set { m_verticalScrollbar = value; } }
        public GUIStyle verticalScrollbarThumb { get { return m_verticalScrollbarThumb; } set { m_verticalScrollbarThumb = value; } }
        public GUIStyle scrollView { get { return m_ScrollView; } set { m_ScrollView = value; } }
    }

    public partial class GUI
    {
        // The open scroll views, innermost on top.
        sealed class ScrollViewState
        {
            public int id;
            public Rect position;
            public Rect visibleRect;
            public Rect viewRect;
            public Vector2 scrollPosition;
        }
        static readonly Stack<ScrollViewState> s_ScrollViews = new Stack<ScrollViewState>();
        // Wheel scrolling found at the end of a scroll view, by its control ID: its next begin answers it.
        static readonly Dictionary<int, Vector2> s_WheelScrolled = new Dictionary<int, Vector2>();
        static readonly int s_ScrollViewHint = "ScrollView".GetHashCode();
        static readonly int s_ScrollbarHint = "Scrollbar".GetHashCode();
        // Where in the thumb the mouse holds it.
        static float s_ScrollbarGrab;
        // Pixels scrolled per unit of wheel movement.
        const float kWheelStep = 20;
        // The width of a vertical and the height of a horizontal scrollbar whose style does not fix it.
        internal const float kDefaultScrollbarThickness = 15;

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false);
        }
        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical)
        {
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   SkinStyle(s => s.horizontalScrollbar), SkinStyle(s => s.verticalScrollbar),
                                   SkinStyle(s => s.scrollView));
        }
        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false, horizontalScrollbar,
                                   verticalScrollbar, SkinStyle(s => s.scrollView));
        }

        // Everything until EndScrollView is placed in the view's coordinates and clipped to what is shown.
        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar,
                                              GUIStyle background)
        {
            GUIUtility.EnsurePass();
            int id = GUIUtility.GetControlID(s_ScrollViewHint, FocusType.Passive);
            Vector2 wheeled;
            if (s_WheelScrolled.TryGetValue(id, out wheeled))
            {
                scrollPosition = wheeled;
                s_WheelScrolled.Remove(id);
                s_Changed = true;
            }
            Event e = Event.current;
            if (e.type == EventType.Repaint)
                DrawStyle(background, position, GUIContent.none, id, false);

            float barWidth = verticalScrollbar.fixedWidth > 0 ? verticalScrollbar.fixedWidth : kDefaultScrollbarThickness;
            float barHeight =
                horizontalScrollbar.fixedHeight > 0 ? horizontalScrollbar.fixedHeight : kDefaultScrollbarThickness;
            Rect clip = position;
            bool needHorizontal = alwaysShowHorizontal || viewRect.width > clip.width;
            bool needVertical = alwaysShowVertical || viewRect.height > clip.height;
            // One scrollbar narrows what is shown and may bring in the other.
            if (needHorizontal)
            {
                clip.height -= barHeight;
                needVertical = needVertical || viewRect.height > clip.height;
            }
            if (needVertical)
            {
                clip.width -= barWidth;
                if (!needHorizontal && viewRect.width > clip.width)
                {
                    needHorizontal = true;
                    clip.height -= barHeight;
                }
            }

            if (needHorizontal)
                scrollPosition.x = HorizontalScrollbar(new Rect(position.x, clip.yMax, clip.width, barHeight),
                                                       scrollPosition.x, clip.width, 0, viewRect.width,
                                                       horizontalScrollbar);
            else
                scrollPosition.x = 0;
            if (needVertical)
                scrollPosition.y = VerticalScrollbar(new Rect(clip.xMax, position.y, barWidth, clip.height),
                                                     scrollPosition.y, clip.height, 0, viewRect.height,
                                                     verticalScrollbar);
            else
                scrollPosition.y = 0;

            ScrollViewState state = new ScrollViewState();
            state.id = id;
            state.position = position;
            state.visibleRect = clip;
            state.viewRect = viewRect;
            state.scrollPosition = scrollPosition;
            s_ScrollViews.Push(state);
            Vector2 offset = new Vector2(Mathf.Round(-scrollPosition.x - viewRect.x),
                                         Mathf.Round(-scrollPosition.y - viewRect.y));
            GUIClip.INTERNAL_CALL_Push(e, ref clip, ref offset, ref s_Zero, false);
            return scrollPosition;
        }

        public static void EndScrollView()
        {
            if (s_ScrollViews.Count == 0)
            {
                Debug.LogError("EndScrollView called without a matching BeginScrollView");
                return;
            }
            ScrollViewState state = s_ScrollViews.Pop();
            Event e = Event.current;
            GUIClip.Pop(e);
            if (e.type == EventType.ScrollWheel && state.position.Contains(e.mousePosition))
            {
                Vector2 scroll = state.scrollPosition;
                scroll.x = Mathf.Clamp(scroll.x + e.delta.x * kWheelStep, 0,
                                       Mathf.Max(0, state.viewRect.width - state.visibleRect.width));
                scroll.y = Mathf.Clamp(scroll.y + e.delta.y * kWheelStep, 0,
                                       Mathf.Max(0, state.viewRect.height - state.visibleRect.height));
                s_WheelScrolled[state.id] = scroll;
                e.Use();
            }
        }

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue)
        {
            return HorizontalScrollbar(position, value, size, leftValue, rightValue, SkinStyle(s => s.horizontalScrollbar));
        }
        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue,
                                                float rightValue, GUIStyle style)
        {
            return DoScrollbar(position, value, size, leftValue, rightValue, style,
                               SkinStyle(s => s.horizontalScrollbarThumb), true);
        }
        public static float VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue)
        {
            return VerticalScrollbar(position, value, size, topValue, bottomValue, SkinStyle(s => s.verticalScrollbar));
        }
        public static float VerticalScrollbar(Rect position, float value, float size, float topValue,
                                              float bottomValue, GUIStyle style)
        {
            return DoScrollbar(position, value, size, topValue, bottomValue, style,
                               SkinStyle(s => s.verticalScrollbarThumb), false);
        }

        // A track whose thumb covers size out of the whole range; the value is the thumb's start, from startValue to
        // endValue less size. Pressing the thumb holds it where it was pressed, pressing the track beside it puts
        // its centre under the mouse.
        static float DoScrollbar(Rect position, float value, float size, float startValue, float endValue,
                                 GUIStyle style, GUIStyle thumb, bool horizontal)
        {
            int id = GUIUtility.GetControlID(s_ScrollbarHint, FocusType.Passive);
            Event e = Event.current;
            float start = horizontal ? position.x : position.y;
            float length = horizontal ? position.width : position.height;
            float range = Mathf.Abs(endValue - startValue);
            float thumbLength = range > 0 ? Mathf.Clamp(length * size / range, Mathf.Min(length, 10), length) : length;
            float travel = length - thumbLength;
            float lastValue = endValue - (endValue >= startValue ? size : -size);
            float span = lastValue - startValue;
            float t = span != 0 ? Mathf.Clamp01((value - startValue) / span) : 0;
            value = startValue + t * span;
            float thumbStart = start + t * travel;
            float at = horizontal ? e.mousePosition.x : e.mousePosition.y;
            switch (e.GetTypeForControl(id))
            {
            case EventType.MouseDown:
                if (!s_Enabled || !position.Contains(e.mousePosition) || !GUIClip.enabled)
                    break;
                GUIUtility.hotControl = id;
                s_ScrollbarGrab = at >= thumbStart && at < thumbStart + thumbLength ? at - thumbStart : thumbLength / 2;
                value = ScrollbarValue(at, start, travel, startValue, span);
                s_Changed = true;
                e.Use();
                break;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl != id)
                    break;
                value = ScrollbarValue(at, start, travel, startValue, span);
                s_Changed = true;
                e.Use();
                break;
            case EventType.MouseUp:
                ReleaseMouse(id, e);
                break;
            case EventType.Repaint:
                DrawStyle(style, position, GUIContent.none, id, false);
                Rect thumbRect = horizontal ? new Rect(thumbStart, position.y, thumbLength, position.height)
                                            : new Rect(position.x, thumbStart, position.width, thumbLength);
                DrawStyle(thumb, thumbRect, GUIContent.none, id, false);
                break;
            }
            return value;
        }

        static float ScrollbarValue(float at, float start, float travel, float startValue, float span)
        {
            float t = travel > 0 ? Mathf.Clamp01((at - s_ScrollbarGrab - start) / travel) : 0;
            return startValue + t * span;
        }
    }
}
