// A stand-in for a GTK file manager (Nautilus, Thunar, PCManFM) in the end-to-end check: a small window
// that drags the files named on its command line as "text/uri-list", offering copy, move and link as those
// file managers do, and prints the action the drop target chose ("drop action N" in Qt's numbering:
// 0 none, 1 copy, 2 move, 4 link). It stays until it is ended (at most a minute), serving the data.
// Like the Qt one it also says "ready" once its window is drawn, "pressed" when the button goes down in it
// and "target action N" whenever the window under the pointer answers, for the script to wait on.
//   zt_e2e_gtk_drag_source FILE...
#include <gtk/gtk.h>
#include <stdio.h>

static gchar **uris;

static void DataGet(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info, guint time,
                    gpointer user) {
  (void)widget, (void)context, (void)info, (void)time, (void)user;
  gtk_selection_data_set_uris(data, uris);
}

static void Say(const char *what) {
  printf("%s\n", what);
  fflush(stdout);
}

static int QtAction(GdkDragAction a) {
  return a & GDK_ACTION_COPY ? 1 : a & GDK_ACTION_MOVE ? 2 : a & GDK_ACTION_LINK ? 4 : 0;
}

static gboolean Drawn(GtkWidget *widget, cairo_t *cr, gpointer user) {
  (void)widget, (void)cr, (void)user;
  static gboolean said;
  if (!said) Say("ready");
  said = TRUE;
  return FALSE;
}

static gboolean Pressed(GtkWidget *widget, GdkEventButton *event, gpointer user) {
  (void)widget, (void)event, (void)user;
  Say("pressed");
  return FALSE;
}

static void ActionChanged(GdkDragContext *context, GdkDragAction action, gpointer user) {
  (void)context, (void)user;
  printf("target action %d\n", QtAction(action));
  fflush(stdout);
}

static void DragBegin(GtkWidget *widget, GdkDragContext *context, gpointer user) {
  (void)widget, (void)user;
  g_signal_connect(context, "action-changed", G_CALLBACK(ActionChanged), NULL);
}

static void DragEnd(GtkWidget *widget, GdkDragContext *context, gpointer user) {
  (void)widget, (void)user;
  printf("drop action %d\n", QtAction(gdk_drag_context_get_selected_action(context)));
  fflush(stdout);
}

static gboolean DragFailed(GtkWidget *widget, GdkDragContext *context, GtkDragResult result, gpointer user) {
  (void)widget, (void)context, (void)user;
  fprintf(stderr, "drag failed: %d\n", (int)result);
  return FALSE;
}

static gboolean Quit(gpointer user) {
  (void)user;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  uris = g_new0(gchar *, (gsize)argc);
  for (int i = 1; i < argc; ++i) {
    GFile *file = g_file_new_for_commandline_arg(argv[i]);
    uris[i - 1] = g_file_get_uri(file);
    g_object_unref(file);
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "zt-gtk-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 600, 300);
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  static const GtkTargetEntry targets[] = {{(gchar *)"text/uri-list", 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
  g_signal_connect(box, "button-press-event", G_CALLBACK(Pressed), NULL);
  g_signal_connect(box, "drag-begin", G_CALLBACK(DragBegin), NULL);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(DataGet), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(DragEnd), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(DragFailed), NULL);
  g_signal_connect_after(window, "draw", G_CALLBACK(Drawn), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  g_timeout_add_seconds(60, Quit, NULL);
  gtk_main();
  g_strfreev(uris);
  return 0;
}
