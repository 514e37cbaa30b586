import { Component, type ErrorInfo, type ReactNode } from "react";
import { recordCrash } from "./crashLog";
import { CrashScreen } from "./CrashScreen";

interface State {
  failure: { error: unknown } | null;
}

/**
 * Wraps the whole application: a render failure anywhere below is recorded
 * and replaced by the crash screen, whose retry renders the application again.
 */
export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failure: null };

  static getDerivedStateFromError(error: unknown): State {
    return { failure: { error } };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    recordCrash(error);
    console.error("[crash] 渲染失败:", error, info.componentStack);
  }

  private readonly handleRetry = () => this.setState({ failure: null });

  render(): ReactNode {
    if (this.state.failure) return <CrashScreen error={this.state.failure.error} onRetry={this.handleRetry} />;
    return this.props.children;
  }
}
